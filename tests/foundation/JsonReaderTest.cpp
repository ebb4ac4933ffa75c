#include "foundation/JsonReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

TEST(JsonReaderTest, ReadRefusesADocumentOverALimitWithTheReason) {
    using json::ReadError;
    struct Case {
        const char* name;
        std::string text;
        json::Limits limits;
        std::optional<ReadError> error;
    };
    const std::vector<Case> cases = {
        {"depth at the limit", "[[[]]]", {.maxDepth = 2}, std::nullopt},
        {"an array one level deeper", "[[[[]]]]", {.maxDepth = 2}, ReadError::TooDeep},
        {"a scalar one level deeper", "[[[1]]]", {.maxDepth = 2}, ReadError::TooDeep},
        {"an object member one level deeper", R"({"a":{"b":{"c":0}}})", {.maxDepth = 2}, ReadError::TooDeep},
        {"a flat document with no room to nest", "7", {.maxDepth = 0}, std::nullopt},
        {"length at the limit", "[1, 2]", {.maxBytes = 6}, std::nullopt},
        {"one byte too long", "[1, 2] ", {.maxBytes = 6}, ReadError::TooLarge},
        {"values at the limit (the root counts)", R"({"a":[1,2]})", {.maxValues = 4}, std::nullopt},
        {"one value too many", R"({"a":[1,2,3]})", {.maxValues = 4}, ReadError::TooManyValues},
        {"malformed within the limits", "[1,]", {}, ReadError::NotJson},
        {"trailing text", "[] x", {}, ReadError::NotJson},
        {"not finite", "1e999", {}, ReadError::NotJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = json::read(c.text, c.limits);
        auto ordered = json::readOrdered(c.text, c.limits);
        EXPECT_EQ(plain.ok(), !c.error);
        EXPECT_EQ(ordered.ok(), !c.error);
        if (c.error && !plain.ok() && !ordered.ok()) {
            EXPECT_EQ(plain.error(), *c.error);
            EXPECT_EQ(ordered.error(), *c.error);
        }
        if (plain.ok()) {
            EXPECT_EQ(*plain, Json::parse(c.text));
        }
    }
}

TEST(JsonReaderTest, ReadStopsAtTheFirstExcessRatherThanAtTheEnd) {
    // Each text is broken only after the excess: refused for the limit, the rest of it never read. A
    // million open arrays would cost the library's reader about half a gigabyte before it failed.
    const std::string deep = std::string(1'000'000, '[') + "x";
    auto tooDeep = json::read(deep, {.maxDepth = 64});
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_EQ(tooDeep.error(), json::ReadError::TooDeep);

    std::string wide = "[";
    for (int i = 0; i < 1000; ++i) wide += "0,";
    wide += "x";
    auto tooMany = json::read(wide, {.maxValues = 100});
    ASSERT_FALSE(tooMany.ok());
    EXPECT_EQ(tooMany.error(), json::ReadError::TooManyValues);
    EXPECT_STREQ(json::describe(tooMany.error()), "holds too many values");
}

} // namespace
} // namespace talvora
