#include "Transcription/LocalModelSelection.h"

#include <gtest/gtest.h>

#include <optional>

namespace talvora {
namespace {

using ID = TranscriptionEngineID;

TEST(LocalModelSelectionTest, KeysAndDefaults) {
    EXPECT_EQ(LocalModelSelection::key(ID::Whisper), "whisper_model_variant");
    EXPECT_EQ(LocalModelSelection::key(ID::Parakeet), "parakeet_model_variant");
    EXPECT_EQ(LocalModelSelection::defaultVariant(ID::Whisper), "openai_whisper-small");
    EXPECT_EQ(LocalModelSelection::defaultVariant(ID::Parakeet), "v3");
    EXPECT_EQ(LocalModelSelection::defaultVariant(ID::AppleSpeech), "");
}

TEST(LocalModelSelectionTest, ReadsTheStoredVariantOnlyWhenTheCatalogueListsItForThatEngine) {
    struct Case {
        ID engine;
        std::optional<Value> stored;
        const char* expected;
    };
    const Case cases[] = {
        {ID::Whisper, std::nullopt, "openai_whisper-small"},
        {ID::Whisper, Value("openai_whisper-base"), "openai_whisper-base"},
        {ID::Whisper, Value("openai_whisper-large-v3-v20240930_turbo"),
         "openai_whisper-large-v3-v20240930_turbo"},
        {ID::Whisper, Value("openai_whisper-tiny"), "openai_whisper-small"}, // not in the catalogue
        {ID::Whisper, Value("v3"), "openai_whisper-small"},                  // another engine's variant
        {ID::Whisper, Value("OPENAI_WHISPER-BASE"), "openai_whisper-small"},
        {ID::Whisper, Value(7), "openai_whisper-small"}, // wrong type reads as absent
        {ID::Parakeet, std::nullopt, "v3"},
        {ID::Parakeet, Value("openai_whisper-base"), "v3"},
        {ID::AppleSpeech, Value("openai_whisper-base"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.engine)));
        SettingsStore defaults;
        if (c.stored) defaults.set(LocalModelSelection::key(c.engine), *c.stored);
        EXPECT_EQ(LocalModelSelection::selectedVariant(c.engine, defaults), c.expected);
    }
}

} // namespace
} // namespace talvora
