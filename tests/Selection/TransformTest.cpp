#include "Selection/Transform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

constexpr const char* kId = "9F2C1A6E-7B3D-4E58-A1C0-3D5E7F9B2C14";

TEST(TransformTest, EncodesIdNameAndInstructionButNeverTheBuiltInFlag) {
    std::vector<Transform> transforms = {
        {*Uuid::parse("9f2c1a6e-7b3d-4e58-a1c0-3d5e7f9b2c14"), "Shorter", "Make it short/clear", true},
        {*Uuid::parse("0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E"), "Formal", "Use a \"formal\" tone", false},
    };
    EXPECT_EQ(
        Transform::encodeList(transforms),
        R"([{"id":"9F2C1A6E-7B3D-4E58-A1C0-3D5E7F9B2C14","name":"Shorter","instruction":"Make it short\/clear"},)"
        R"({"id":"0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E","name":"Formal","instruction":"Use a \"formal\" tone"}])");
    EXPECT_EQ(Transform::encodeList({}), "[]");
}

TEST(TransformTest, DecodingNeedsIdNameAndInstructionAndReadsUserTransforms) {
    struct Case {
        const char* name;
        std::string fields;
        bool decodes;
    };
    const std::string id = std::string(R"("id":")") + kId + "\"";
    const Case cases[] = {
        {"complete", id + R"(,"name":"n","instruction":"i")", true},
        {"extra keys", id + R"(,"name":"n","instruction":"i","icon":"star","order":2)", true},
        {"built-in flag in the data", id + R"(,"name":"n","instruction":"i","isBuiltIn":true)", true},
        {"no id", R"("name":"n","instruction":"i")", false},
        {"no name", id + R"(,"instruction":"i")", false},
        {"no instruction", id + R"(,"name":"n")", false},
        {"numeric name", id + R"(,"name":1,"instruction":"i")", false},
        {"id that is not a UUID", R"("id":"shorter","name":"n","instruction":"i")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = Transform::decodeList("[{" + c.fields + "}]");
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (!decoded) continue;
        ASSERT_EQ(decoded->size(), 1u);
        EXPECT_EQ((*decoded)[0], (Transform{*Uuid::parse(kId), "n", "i", false}));
    }
    EXPECT_EQ(
        Transform::decodeList(R"([{"id":")" + std::string(kId) + R"(","name":"n","instruction":"i"},7])"),
        std::nullopt);
    EXPECT_EQ(Transform::decodeList("[]"), std::vector<Transform>{});
    EXPECT_EQ(Transform::decodeList("null"), std::nullopt);
}

TEST(TransformTest, TextThatIsNotUtf8CannotBeEncoded) {
    Transform transform{*Uuid::parse(kId), "Kurz\xE4", "i", false};
    EXPECT_EQ(Transform::encodeList({transform}), std::nullopt);
}

} // namespace
} // namespace talvora
