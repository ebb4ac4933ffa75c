#include "Murmant/Utilities/ModelUtilities.h"

#include "Murmant/Core/Constants.h"

#include "KeldrinCore/Logging.h"

#include <gtest/gtest.h>

#include <ostream>

// Variant detection, repository listings and device support.

namespace talvora::murmant {
namespace {

struct VariantCase {
    int logits;
    int encoder;
    ModelVariant expected;
};
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.logits << "/" << c.encoder; }

class DetectVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(DetectVariantTest, FromTheModelSizes) {
    EXPECT_EQ(ModelUtilities::detectVariant(GetParam().logits, GetParam().encoder), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DetectVariantTest,
    ::testing::Values(
        VariantCase{51864, 384, ModelVariant::tinyEn}, VariantCase{51864, 512, ModelVariant::baseEn},
        VariantCase{51864, 768, ModelVariant::smallEn}, VariantCase{51864, 1024, ModelVariant::mediumEn},
        VariantCase{51864, 1280, ModelVariant::baseEn}, VariantCase{51865, 384, ModelVariant::tiny},
        VariantCase{51865, 512, ModelVariant::base}, VariantCase{51865, 768, ModelVariant::small},
        VariantCase{51865, 1024, ModelVariant::medium}, VariantCase{51865, 1280, ModelVariant::largev2},
        VariantCase{51865, 640, ModelVariant::base}, VariantCase{51866, 7, ModelVariant::largev3},
        VariantCase{50000, 384, ModelVariant::base}));

TEST(ModelUtilitiesTest, UnknownVocabularyIsLogged) {
    std::vector<std::string> lines;
    keldrin::Logging::updateLogLevel(keldrin::Logging::LogLevel::error);
    keldrin::Logging::updateCallback([&](const std::string& line) { lines.push_back(line); });
    ModelUtilities::detectVariant(50000, 384);
    keldrin::Logging::updateCallback(nullptr);
    keldrin::Logging::updateLogLevel(keldrin::Logging::LogLevel::none);
    EXPECT_EQ(lines,
              std::vector<std::string>{"Unrecognized vocabulary size: 50000, defaulting to base variant"});
}

TEST(ModelUtilitiesTest, FormatsRepositoryListingsBySizeThenName) {
    EXPECT_EQ(
        ModelUtilities::formatModelFiles(
            {"config.json", "openai_whisper-base/AudioEncoder.mlmodelc/model.json",
             "openai_whisper-base.en/TextDecoder.mlmodelc/model.json", "openai_whisper-tiny/a",
             "openai_whisper-tiny/b", "openai_whisper-large-v3_turbo/x", "openai_whisper-small_216MB/x",
             "openai_whisper-large-v3_947MB/x", "openai_whisper-base/b"}),
        (std::vector<std::string>{"openai_whisper-tiny", "openai_whisper-base", "openai_whisper-base.en",
                                  "openai_whisper-large-v3_947MB", "openai_whisper-large-v3_turbo"}));
    EXPECT_TRUE(ModelUtilities::formatModelFiles({}).empty());
}

TEST(ModelUtilitiesTest, DeviceSupportFallsBackToTheBuiltInTable) {
    EXPECT_EQ(ModelUtilities::modelSupport("unknown-device"),
              Constants::fallbackModelSupportConfig().modelSupport("unknown-device"));
}

} // namespace
} // namespace talvora::murmant
