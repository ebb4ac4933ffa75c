#include "Transcription/WhisperDecoding.h"

#include "Murmant/Core/PipelineTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace talvora {
namespace {

using murmant::TranscriptionResult;
using ::testing::ElementsAre;

// The Whisper id layout, with encode() answering from a script and remembering what it was asked.
class ScriptedEncoding : public murmant::testing::WhisperLayoutTokenizer {
public:
    std::vector<int> ids;
    mutable std::vector<std::string> asked;
    std::vector<int> encode(const std::string& text) const override {
        asked.push_back(text);
        return ids;
    }
};

std::shared_ptr<const murmant::WhisperTokenizer>
tokenizer(const std::shared_ptr<ScriptedEncoding>& encoding) {
    return std::make_shared<murmant::WhisperTokenizerWrapper>(encoding, std::nullopt);
}

TEST(WhisperDecodingTest, FixedOptionsAndTheLanguage) {
    for (const std::optional<std::string>& language :
         {std::optional<std::string>("de"), std::optional<std::string>()}) {
        auto options = WhisperDecoding::options(language, {}, nullptr);
        EXPECT_EQ(options.task, murmant::DecodingTask::transcribe);
        EXPECT_EQ(options.temperature, 0.0f);
        EXPECT_EQ(options.temperatureFallbackCount, 0);
        EXPECT_FALSE(options.verbose);
        EXPECT_TRUE(options.withoutTimestamps);
        EXPECT_TRUE(options.skipSpecialTokens);
        EXPECT_EQ(options.language, language);
        EXPECT_EQ(options.detectLanguage, !language.has_value());
        // Everything else keeps its default: no chunking, the default worker count.
        EXPECT_FALSE(options.chunkingStrategy.has_value());
        EXPECT_EQ(options.concurrentWorkerCount, murmant::DecodingOptions().concurrentWorkerCount);
        EXPECT_FALSE(options.promptTokens.has_value());
        EXPECT_TRUE(options.usePrefillPrompt);
    }
}

TEST(WhisperDecodingTest, TheVocabularyBecomesAPromptOfTextTokens) {
    auto encoding = std::make_shared<ScriptedEncoding>();
    const int special = murmant::testing::WhisperLayoutTokenizer::kEnd; // the first special id
    encoding->ids = {10, special, 20, special + 900, 30, special - 1};
    auto options = WhisperDecoding::options("en", {"Alice", "Bob"}, tokenizer(encoding));
    EXPECT_THAT(encoding->asked, ElementsAre(" Alice, Bob"));
    ASSERT_TRUE(options.promptTokens.has_value());
    EXPECT_THAT(*options.promptTokens, ElementsAre(10, 20, 30, special - 1));
    EXPECT_TRUE(options.usePrefillPrompt);

    // Only special ids: no prompt at all.
    encoding->ids = {special, special + 1};
    EXPECT_FALSE(WhisperDecoding::options("en", {"x"}, tokenizer(encoding)).promptTokens.has_value());
    // No vocabulary, or no tokenizer: nothing is encoded.
    encoding->asked.clear();
    EXPECT_FALSE(WhisperDecoding::options("en", {}, tokenizer(encoding)).promptTokens.has_value());
    EXPECT_TRUE(encoding->asked.empty());
    EXPECT_FALSE(WhisperDecoding::options("en", {"Alice"}, nullptr).promptTokens.has_value());
}

TEST(WhisperDecodingTest, JoinedSkipsBlankTextsAndTrims) {
    auto result = [](std::string text) {
        return std::make_shared<TranscriptionResult>(std::move(text),
                                                     std::vector<murmant::TranscriptionSegment>{}, "en",
                                                     murmant::TranscriptionTimings{}, std::nullopt);
    };
    EXPECT_EQ(WhisperDecoding::joined({result(" Hello"), result(" \n "), result("world. "), result("")}),
              "Hello world.");
    EXPECT_EQ(WhisperDecoding::joined({}), "");
    EXPECT_EQ(WhisperDecoding::joined({result("\t"), nullptr}), "");
}

} // namespace
} // namespace talvora
