#include "Murmant/Core/DecodingOptions.h"

#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

TEST(DecodingOptionsTest, DefaultsAndInitializerSubstitutions) {
    DecodingOptions o = DecodingOptions::make({});
    EXPECT_EQ(o.task, DecodingTask::transcribe);
    EXPECT_EQ(o.temperature, 0.0f);
    EXPECT_EQ(o.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(o.temperatureFallbackCount, 5);
    EXPECT_EQ(o.sampleLength, 224);
    EXPECT_EQ(o.topK, 5);
    EXPECT_TRUE(o.usePrefillPrompt);
    EXPECT_FALSE(o.detectLanguage);
    EXPECT_EQ(o.windowClipTime, 1.0f);
    EXPECT_EQ(o.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(o.logProbThreshold, -1.0f);
    EXPECT_EQ(o.firstTokenLogProbThreshold, -1.5f);
    EXPECT_EQ(o.noSpeechThreshold, 0.6f);
    EXPECT_EQ(o.concurrentWorkerCount, 16);
    EXPECT_FALSE(o.chunkingStrategy);
    EXPECT_TRUE(o.clipTimestamps.empty());
    EXPECT_TRUE(o.suppressTokens.empty());
    EXPECT_FALSE(o.promptTokens);
    EXPECT_FALSE(o.prefixTokens);

    EXPECT_TRUE(DecodingOptions::make({.usePrefillPrompt = false}).detectLanguage);
    EXPECT_FALSE(DecodingOptions::make({.usePrefillPrompt = false, .detectLanguage = false}).detectLanguage);
    EXPECT_EQ(DecodingOptions::make({.concurrentWorkerCount = 0}).concurrentWorkerCount, 0);
}

TEST(DecodingOptionsTest, EncodesFieldNamesInOrderAndLeavesOutAbsentOptionals) {
    DecodingOptions o;
    o.language = "de";
    o.temperature = 0.2f;
    o.noSpeechThreshold.reset();
    o.clipTimestamps = {1.5f};
    o.chunkingStrategy = ChunkingStrategy::vad;
    const std::string text = o.encoded();
    EXPECT_EQ(
        text,
        R"({"verbose":false,"task":{"transcribe":{}},"language":"de","temperature":0.2,)"
        R"("temperatureIncrementOnFallback":0.2,"temperatureFallbackCount":5,"sampleLength":224,"topK":5,)"
        R"("usePrefillPrompt":true,"detectLanguage":false,"skipSpecialTokens":false,"withoutTimestamps":false,)"
        R"("wordTimestamps":false,"clipTimestamps":[1.5],"windowClipTime":1.0,"suppressBlank":false,)"
        R"("suppressTokens":[],"compressionRatioThreshold":2.4,"logProbThreshold":-1.0,)"
        R"("firstTokenLogProbThreshold":-1.5,"concurrentWorkerCount":16,"chunkingStrategy":"vad"})");
    auto decoded = DecodingOptions::decode(text).value();
    EXPECT_EQ(decoded.encoded(), text);
    EXPECT_FALSE(decoded.noSpeechThreshold) << "a missing threshold switches its check off";
    EXPECT_EQ(decoded.language, "de");
}

TEST(DecodingOptionsTest, DecodingNeedsEveryNonOptionalKey) {
    coding::Json json = coding::Json::parse(DecodingOptions().encoded());
    json.erase("concurrentWorkerCount");
    auto missing = DecodingOptions::fromJson(json);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "No value associated with key \"concurrentWorkerCount\".");

    json = coding::Json::parse(DecodingOptions().encoded());
    json["topK"] = "five";
    EXPECT_FALSE(DecodingOptions::fromJson(json).ok());
    EXPECT_FALSE(DecodingOptions::decode("not json").ok());
}

TEST(DecodingOptionsTest, TaskAndChunkingStrategyForms) {
    EXPECT_EQ(encodeDecodingTask(DecodingTask::translate).dump(), R"({"translate":{}})");
    EXPECT_EQ(decodeDecodingTask(coding::Json::parse(R"({"translate":{}})")).value(),
              DecodingTask::translate);
    for (const char* bad : {"{}", R"({"translate":{},"transcribe":{}})"}) {
        auto result = decodeDecodingTask(coding::Json::parse(bad));
        ASSERT_FALSE(result.ok()) << bad;
        EXPECT_EQ(result.error().message, "Invalid number of keys found, expected one.");
    }
    EXPECT_EQ(chunkingStrategyFromRawValue("vad"), ChunkingStrategy::vad);
    EXPECT_EQ(chunkingStrategyFromRawValue("none"), ChunkingStrategy::none);
    EXPECT_FALSE(chunkingStrategyFromRawValue("VAD"));
    coding::Json json = coding::Json::parse(DecodingOptions().encoded());
    json["chunkingStrategy"] = "VAD";
    EXPECT_FALSE(DecodingOptions::fromJson(json).ok());
}

} // namespace
} // namespace talvora::murmant
