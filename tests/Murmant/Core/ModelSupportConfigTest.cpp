#include "Murmant/Core/ModelSupportConfig.h"

#include "Murmant/Core/Constants.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

using ::testing::UnorderedElementsAreArray;

const ModelSupportConfig& builtIn() { return Constants::fallbackModelSupportConfig(); }

std::vector<std::string> groupModels(size_t index) {
    return builtIn().deviceSupports[index].models.supported;
}

TEST(ModelSupportConfigTest, BuiltInTableKnowsTwentyTwoModelsStartingWithBase) {
    EXPECT_EQ(builtIn().repoName, "murmant-coreml-fallback");
    EXPECT_EQ(builtIn().deviceSupports.size(), 6u);
    const auto& known = Constants::knownModels();
    ASSERT_EQ(known.size(), 22u);
    EXPECT_EQ(known.front(), "openai_whisper-base");
    EXPECT_EQ(known[2], "openai_whisper-tiny");
    EXPECT_EQ(known.back(), "openai_whisper-large-v3-v20240930_turbo");
    EXPECT_EQ(builtIn().defaultSupport.models.defaultModel, "openai_whisper-base");
    EXPECT_EQ(builtIn().defaultSupport.models.supported, known);
    EXPECT_TRUE(builtIn().deviceSupports[3].models.disabled.empty());
    EXPECT_EQ(builtIn().deviceSupports[0].models.disabled.size(), 18u);
}

TEST(ModelSupportConfigTest, TheLongestMatchingIdentifierWins) {
    struct Case {
        const char* device;
        std::string defaultModel;
        std::vector<std::string> supported;
    };
    const std::vector<Case> cases = {
        {"iPad13,10", "openai_whisper-large-v3-v20240930_626MB", groupModels(2)},
        {"iPad13,18", "openai_whisper-base", groupModels(4)},
        {"iPad14,10", "openai_whisper-large-v3-v20240930", groupModels(3)},
        {"Mac14,2", "openai_whisper-large-v3-v20240930", groupModels(3)},
        {"MacBookPro16,1", "openai_whisper-base", Constants::knownModels()},
        {"", "openai_whisper-base", Constants::knownModels()},
    };
    for (const auto& c : cases) {
        ModelSupport support = builtIn().modelSupport(c.device);
        EXPECT_EQ(support.defaultModel, c.defaultModel) << c.device;
        EXPECT_EQ(support.supported, c.supported) << c.device;
    }
    EXPECT_TRUE(builtIn().modelSupport("MacBookPro16,1").disabled.empty());
}

TEST(ModelSupportConfigTest, AFetchedFileOfTheSameRepositoryIsMergedWithTheBuiltInGroups) {
    const char* file = R"({"name": "murmant-coreml", "version": "1.0", "extra": 1, "device_support": [
        {"identifiers": ["Mac14"], "models": {"default": "custom-model", "supported": ["custom-model", "openai_whisper-base"],
                                              "disabled": ["ignored"]}}]})";
    auto config = ModelSupportConfig::decode(file).value();
    ASSERT_EQ(config.deviceSupports.size(), 6u);
    const DeviceSupport& merged = config.deviceSupports[0];
    EXPECT_FALSE(merged.chips.has_value());
    EXPECT_EQ(merged.identifiers, std::vector<std::string>({"Mac14"}));
    EXPECT_EQ(merged.models.defaultModel, "custom-model");
    std::vector<std::string> expected = {"custom-model", "openai_whisper-base"};
    for (const auto& name : groupModels(3)) {
        if (name != "openai_whisper-base") expected.push_back(name);
    }
    EXPECT_EQ(merged.models.supported, expected);
    EXPECT_TRUE(merged.models.disabled.empty()) << "every known model is supported by the merged group";
    // Groups 1, 2, 3, 5 and 6 follow; group 4 is not added again.
    EXPECT_EQ(config.deviceSupports[1].chips, "A12, A13, S9, S10");
    EXPECT_EQ(config.deviceSupports[3].chips, "M1");
    EXPECT_EQ(config.deviceSupports[4].chips, "A14");
    EXPECT_EQ(config.knownModels.size(), 23u);
    EXPECT_THAT(config.deviceSupports[4].models.disabled, ::testing::Contains("custom-model"));
}

TEST(ModelSupportConfigTest, AFileOfAnotherRepositoryIsUsedAsItIs) {
    auto config = ModelSupportConfig::decode(R"({"name": "someone-else", "version": "2", "device_support": [
        {"chips": "X", "identifiers": ["Box1"], "models": {"default": "a", "supported": ["a", "b"]}},
        {"chips": null, "identifiers": ["Box2"], "models": {"default": "c", "supported": ["c"]}}]})")
                      .value();
    ASSERT_EQ(config.deviceSupports.size(), 2u);
    EXPECT_EQ(config.knownModels, std::vector<std::string>({"a", "b", "c"}));
    EXPECT_THAT(config.deviceSupports[1].models.disabled, UnorderedElementsAreArray({"a", "b"}));
    EXPECT_EQ(config.modelSupport("Box2,1").defaultModel, "c");
    EXPECT_EQ(config.modelSupport("Other").supported, std::vector<std::string>({"a", "b", "c"}));
    // Encoding leaves out absent chips and everything computed.
    EXPECT_EQ(
        config.toJson().dump(),
        R"({"name":"someone-else","version":"2","device_support":[{"chips":"X","identifiers":["Box1"],)"
        R"("models":{"default":"a","supported":["a","b"]}},{"identifiers":["Box2"],"models":{"default":"c",)"
        R"("supported":["c"]}}]})");
}

TEST(ModelSupportConfigTest, MalformedFilesAreErrors) {
    for (
        const char* text :
        {"", "[]", R"({"version": "1", "device_support": []})",
         R"({"name": "x", "version": 1, "device_support": []})",
         R"({"name": "x", "version": "1", "device_support": [{"identifiers": ["a"]}]})",
         R"({"name": "x", "version": "1", "device_support": [{"identifiers": "a", "models": {"default": "a", "supported": []}}]})"}) {
        EXPECT_FALSE(ModelSupportConfig::decode(text).ok()) << text;
    }
}

TEST(ModelSupportConfigTest, ValueInitializerMergesOnlyWhenAsked) {
    DeviceSupport group{std::nullopt, {"iPhone11"}, ModelSupport{"x", {"x"}, {}}};
    ModelSupportConfig plain("murmant-coreml", "1", {group}, false);
    EXPECT_EQ(plain.deviceSupports.size(), 1u);
    ModelSupportConfig merged("murmant-coreml", "1", {group}, true);
    EXPECT_EQ(merged.deviceSupports.size(), 6u);
}

} // namespace
} // namespace talvora::murmant
