#include "foundation/JsonReader.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

// `count` copies of `value` in an array.
std::string jsonReaderArrayOf(const std::string& value, size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + value;
    return text + "]";
}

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
        // Memory counts what each value takes, not the length of its text.
        {"a long text within the memory",
         "[\"" + std::string(6000, 'x') + "\"]",
         {.maxMemory = 8192},
         std::nullopt},
        {"as long a list of empty arrays",
         jsonReaderArrayOf("[]", 2000),
         {.maxMemory = 8192},
         ReadError::TooManyValues},
        // Empty arrays take about 27 times their text: within 32 times it, over 24 times it.
        {"memory for each byte of the text",
         jsonReaderArrayOf("[]", 2000),
         {.maxMemory = 1024, .maxMemoryPerByte = 32},
         std::nullopt},
        {"too little memory for each byte",
         jsonReaderArrayOf("[]", 2000),
         {.maxMemory = 1024, .maxMemoryPerByte = 24},
         ReadError::TooManyValues},
        {"no overflow with both limits at their largest",
         "[[]]",
         {.maxMemory = std::numeric_limits<size_t>::max(),
          .maxMemoryPerByte = std::numeric_limits<size_t>::max()},
         std::nullopt},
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

    std::string wideObjects = "[";
    for (int i = 0; i < 1000; ++i) wideObjects += "{},";
    wideObjects += "x";
    auto tooLargeInMemory = json::read(wideObjects, {.maxMemory = 4096});
    ASSERT_FALSE(tooLargeInMemory.ok());
    EXPECT_EQ(tooLargeInMemory.error(), json::ReadError::TooManyValues);
}

// The least memory limit within which the text is read.
size_t jsonReaderCountedMemory(const std::string& text) {
    // No value takes more than 64 times its text.
    size_t refused = 0, read = 64 * text.size();
    while (read - refused > 1) {
        const size_t middle = refused + (read - refused) / 2;
        (json::read(text, {.maxMemory = middle}).ok() ? read : refused) = middle;
    }
    return read;
}

TEST(JsonReaderTest, TheMemoryCountedIsWhatTheBuiltDocumentTakes) {
    // Wide documents of each kind of value, the costly ones first: what the allocator holds for the built
    // document is never more than counted (within 5%: other threads allocate too), and at least a third
    // of it (the room counted for an array's elements is what it takes at the most, while it grows).
    std::string objectOfObjects = "{", objectOfNumbersWithLongNames = "{";
    for (int i = 0; i < 2000; ++i) {
        objectOfObjects += (i ? ",\"" : "\"") + std::to_string(i) + "\":{}";
        objectOfNumbersWithLongNames +=
            (i ? ",\"" : "\"") + std::string("a member name of some length ") + std::to_string(i) + "\":1";
    }
    const std::vector<std::pair<const char*, std::string>> documents = {
        {"empty objects", jsonReaderArrayOf("{}", 2000)},
        {"empty arrays", jsonReaderArrayOf("[]", 2000)},
        {"empty texts", jsonReaderArrayOf("\"\"", 2000)},
        {"numbers", jsonReaderArrayOf("0.5", 2000)},
        {"long texts", jsonReaderArrayOf("\"a text longer than what a text holds inside\"", 2000)},
        {"pairs of short texts", jsonReaderArrayOf(R"(["a","b"])", 2000)},
        {"an object of empty objects", objectOfObjects + "}"},
        {"an object of numbers with long names", objectOfNumbersWithLongNames + "}"},
    };
    for (const auto& [what, text] : documents) {
        SCOPED_TRACE(what);
        const size_t counted = jsonReaderCountedMemory(text);
        const size_t before = mallinfo2().uordblks;
        auto document = json::read(text);
        const size_t held = mallinfo2().uordblks - before;
        ASSERT_TRUE(document.ok());
        if (held == 0) GTEST_SKIP() << "the allocator does not say what it holds";
        EXPECT_LE(held, counted + counted / 20);
        EXPECT_GE(held, counted / 3);
    }
}

} // namespace
} // namespace talvora
