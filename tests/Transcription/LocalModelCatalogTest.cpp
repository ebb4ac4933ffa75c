#include "Transcription/LocalModelCatalog.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace talvora {
namespace {

using ID = TranscriptionEngineID;

TEST(LocalModelCatalogTest, ListsTheFourModelsInWalkingOrder) {
    const auto& all = LocalModelCatalog::allModels();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].id(), "whisper/openai_whisper-base");
    EXPECT_EQ(all[1].id(), "whisper/openai_whisper-small");
    EXPECT_EQ(all[2].id(), "whisper/openai_whisper-large-v3-v20240930_turbo");
    EXPECT_EQ(all[3].id(), "parakeet/v3");
    EXPECT_EQ(LocalModelCatalog::whisperModels().size(), 3u);
    EXPECT_EQ(LocalModelCatalog::parakeetModels().size(), 1u);

    // The figures the picker, the installed check and the streaming cadence rely on.
    const LocalModel& turbo = all[2];
    EXPECT_EQ(turbo.displayName, "Whisper Large v3 Turbo");
    EXPECT_EQ(turbo.approximateBytes, 1'600'000'000);
    EXPECT_FALSE(turbo.supportsStreaming);
    EXPECT_EQ(turbo.streamingCadence, 0.0);
    EXPECT_EQ(all[0].streamingCadence, 0.6);
    EXPECT_EQ(all[1].streamingCadence, 1.0);
    const LocalModel& parakeet = all[3];
    EXPECT_EQ(parakeet.displayName, "Parakeet TDT v3");
    EXPECT_EQ(parakeet.installFolderName, "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(parakeet.folderName(), "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(all[1].folderName(), "openai_whisper-small");
    EXPECT_EQ(parakeet.approximateBytes, all[1].approximateBytes);
    EXPECT_EQ(parakeet.summary,
              "Keeps up while you talk, with a live preview. European languages, Japanese and Chinese only.");
}

TEST(LocalModelCatalogTest, LooksEntriesUpByEngineAndExactVariant) {
    struct Case {
        ID engine;
        const char* variant;
        const char* expectedId; // nullptr: no entry
    };
    const Case cases[] = {
        {ID::Whisper, "openai_whisper-small", "whisper/openai_whisper-small"},
        {ID::Parakeet, "v3", "parakeet/v3"},
        {ID::Parakeet, "openai_whisper-small", nullptr},
        {ID::Whisper, "v3", nullptr},
        {ID::AppleSpeech, "", nullptr},
        {ID::Whisper, "", nullptr},
        {ID::Whisper, "OpenAI_Whisper-Small", nullptr},
        {ID::Whisper, " openai_whisper-small", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.engine)) + " " + c.variant);
        auto model = LocalModelCatalog::model(c.engine, c.variant);
        if (c.expectedId) {
            ASSERT_TRUE(model);
            EXPECT_EQ(model->id(), c.expectedId);
        } else {
            EXPECT_FALSE(model);
        }
    }
}

TEST(LocalModelCatalogTest, EqualityAndHashCoverTheInstallFolderName) {
    LocalModel a = LocalModelCatalog::parakeetModels()[0];
    LocalModel b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<LocalModel>{}(a), std::hash<LocalModel>{}(b));
    b.installFolderName = std::nullopt;
    EXPECT_NE(a, b);
    b.installFolderName = "other";
    EXPECT_NE(a, b);
    std::unordered_set<LocalModel> set(LocalModelCatalog::allModels().begin(),
                                       LocalModelCatalog::allModels().end());
    EXPECT_EQ(set.size(), 4u);
}

TEST(LocalModelCatalogTest, LanguageSets) {
    const auto& whisper = LocalModelCatalog::whisperLanguages();
    const auto& parakeet = LocalModelCatalog::parakeetLanguages();
    EXPECT_EQ(whisper.size(), 99u);
    EXPECT_EQ(parakeet.size(), 27u);
    for (const char* code : {"ja", "zh"}) {
        EXPECT_TRUE(whisper.count(code)) << code;
        EXPECT_TRUE(parakeet.count(code)) << code;
    }
    EXPECT_FALSE(whisper.count("yue"));
    EXPECT_FALSE(parakeet.count("yue"));
    EXPECT_TRUE(whisper.count("haw"));
    EXPECT_FALSE(parakeet.count("hi"));
    for (const auto& code : parakeet) EXPECT_TRUE(whisper.count(code)) << code;
    EXPECT_TRUE(LocalModelCatalog::languages(ID::AppleSpeech).empty());
    EXPECT_EQ(&LocalModelCatalog::languages(ID::Whisper), &whisper);
}

} // namespace
} // namespace talvora
