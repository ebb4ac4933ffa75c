#include "foundation/Json.h"

#include "foundation/JsonReader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace talvora {
namespace {

TEST(JsonTest, ParseReturnsNothingForInvalidTextAndNeverThrows) {
    const std::vector<std::string> invalid = {
        "",
        "   ",
        "{",
        "{\"a\":}",
        "[1,]",
        "nul",
        "{} trailing",
        "{\"a\":1}{\"b\":2}",
        "'single quotes'",
        "\"unterminated",
        "\"bad \\x escape\"",
        "1e999",
        std::string("\"\xFF\xFE\""),
        std::string("[1,\0 2]", 7),
        std::string(100'000, '['),
    };
    for (const auto& text : invalid) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_NO_THROW({
            EXPECT_EQ(json::parse(text), std::nullopt);
            EXPECT_EQ(json::parseOrdered(text), std::nullopt);
        });
    }
}

TEST(JsonTest, ParseReadsValidDocuments) {
    EXPECT_EQ(json::parse(" {\"b\": [1, 2.5, \"\\u00e9\\/\"], \"a\": null} "),
              (Json{{"a", nullptr}, {"b", Json::array({1, 2.5, "\xC3\xA9/"})}}));
    EXPECT_EQ(json::parse("false"), Json(false));
    const size_t deepest = json::Limits::kDefaultMaxDepth + 1; // arrays, the root at depth 0
    EXPECT_TRUE(json::parse(std::string(deepest, '[') + std::string(deepest, ']')).has_value());
    EXPECT_FALSE(json::parse(std::string(deepest + 1, '[') + std::string(deepest + 1, ']')).has_value());

    auto ordered = json::parseOrdered("{\"z\":1,\"a\":2,\"m\":3}");
    ASSERT_TRUE(ordered.has_value());
    std::string keys;
    for (const auto& [key, value] : ordered->items()) keys += key;
    EXPECT_EQ(keys, "zam");
}

TEST(JsonTest, EncodeCompactKeepsInsertionOrderAndEscapesSlashes) {
    OrderedJson value = OrderedJson::object();
    value["zeta"] = "a/b";
    value["alpha"] = OrderedJson::array({1, true, nullptr, "http://x/y"});
    value["path/key"] = OrderedJson::object({{"inner", "\\/"}});
    value["text"] = "caf\xC3\xA9 \"quoted\"\n";
    EXPECT_EQ(json::encodeCompact(value),
              "{\"zeta\":\"a\\/b\",\"alpha\":[1,true,null,\"http:\\/\\/x\\/y\"],"
              "\"path\\/key\":{\"inner\":\"\\\\\\/\"},\"text\":\"caf\xC3\xA9 \\\"quoted\\\"\\n\"}");

    // What we write reads back as the same value.
    auto back = json::parseOrdered(json::encodeCompact(value));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, value);
    EXPECT_EQ(json::encodeCompact(OrderedJson::array()), "[]");
    EXPECT_EQ(json::encodeCompact(OrderedJson::object()), "{}");
}

TEST(JsonTest, EncodeCompactDoesNotThrowOnInvalidUtf8) {
    OrderedJson value = OrderedJson::object({{"bad", std::string("a\xFF")}});
    std::string text;
    EXPECT_NO_THROW(text = json::encodeCompact(value));
    EXPECT_TRUE(json::parse(text).has_value()) << text;
}

TEST(JsonTest, Base64MatchesTheStandardVectorsBothWays) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(encoded);
        Data bytes(plain.begin(), plain.end());
        EXPECT_EQ(json::base64Encode(bytes), encoded);
        EXPECT_EQ(json::base64Decode(encoded), bytes);
    }
}

TEST(JsonTest, Base64RoundTripsEveryLengthAndByte) {
    Data data;
    for (int length = 0; length < 300; ++length) {
        auto back = json::base64Decode(json::base64Encode(data));
        ASSERT_TRUE(back.has_value()) << length;
        ASSERT_EQ(*back, data) << length;
        data.push_back(static_cast<std::uint8_t>(length * 37 + 11));
    }
}

TEST(JsonTest, Base64RejectsMalformedText) {
    const std::vector<std::string> bad = {
        "Zg",       // missing padding
        "Zg=",      // short padding
        "Z===",     // too much padding
        "====",     // only padding
        "=Zg=",     // padding first
        "Zg=a",     // data after padding
        "Zg==Zm8=", // padding in the middle
        "Zm9v!A==", // not in the alphabet
        "Zm 9v",    // white space
        "Zm9v\n",   // line break
        "Zm9-",     // URL-safe alphabet
        "Zm9_",     // URL-safe alphabet
        std::string("Zm\0v", 4),
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::base64Decode(text), std::nullopt);
    }
}

TEST(JsonTest, TypedValuesMapToTaggedObjectsAndBack) {
    struct Case {
        Value value;
        Json json;
    };
    const std::vector<Case> cases = {
        {Value(1), Json(1)},
        {Value(1.0), Json(1.0)},
        {Value(true), Json(true)},
        {Value(Data{1}), Json{{"$data", "AQ=="}}},
        {Value(Date{2.5}), Json{{"$date", 2.5}}},
        {Value(std::numeric_limits<double>::infinity()), Json{{"$double", "inf"}}},
        {Value(ValueDictionary{{"$data", Value("x")}}), Json{{"$dict", {{"$data", "x"}}}}},
        {Value(ValueDictionary{{"a", Value(1)}, {"$b", Value(2)}}), Json{{"a", 1}, {"$b", 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.dump());
        Json encoded = json::fromValue(c.value);
        EXPECT_EQ(encoded, c.json);
        EXPECT_EQ(encoded.type(), c.json.type());
        EXPECT_EQ(json::toValue(encoded), c.value);
    }
}

TEST(JsonTest, ToValueRejectsWhatHasNoTypedForm) {
    const std::vector<Json> unreadable = {
        Json(nullptr),
        Json(std::numeric_limits<std::uint64_t>::max()),
        Json{{"$data", "***"}},
        Json{{"$data", 1}},
        Json{{"$date", "today"}},
        Json{{"$double", "NaN"}},
        Json{{"$dict", 1}},
        Json{{"$unknown", 1}},
        Json::array({1, nullptr}),
        Json{{"a", {{"$data", "!"}}}},
    };
    for (const auto& j : unreadable) {
        SCOPED_TRACE(j.dump());
        EXPECT_EQ(json::toValue(j), std::nullopt);
    }
    EXPECT_EQ(json::toValue(Json(std::uint64_t{5})), Value(5));
}

TEST(JsonTest, FieldReadersAnswerOnlyForTheRightType) {
    Json object = {{"name", "x"}, {"flag", true}, {"number", 1}};
    EXPECT_EQ(json::stringField(object, "name"), "x");
    EXPECT_EQ(json::stringField(object, "flag"), std::nullopt);
    EXPECT_EQ(json::stringField(object, "missing"), std::nullopt);
    EXPECT_EQ(json::boolField(object, "flag"), true);
    EXPECT_EQ(json::boolField(object, "number"), std::nullopt);
    EXPECT_EQ(json::stringField(Json::array({"name"}), "name"), std::nullopt);
    EXPECT_EQ(json::boolField(Json("flag"), "flag"), std::nullopt);
}

struct Item {
    std::string name;
    OrderedJson toJson() const { return OrderedJson{{"name", name}, {"url", "a/" + name}}; }
};

std::optional<Item> decodeItem(const Json& j) {
    auto name = json::stringField(j, "name");
    if (!name) return std::nullopt;
    return Item{*name};
}

TEST(JsonTest, DecodeArrayFailsAsAWholeWhenOneElementFails) {
    auto names = [](const std::optional<std::vector<Item>>& items) {
        std::vector<std::string> out;
        for (const auto& item : items.value()) out.push_back(item.name);
        return out;
    };
    auto ok = json::decodeArray<Item>(R"([{"name":"a"},{"name":"b","extra":1}])", {}, decodeItem);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(names(ok), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(json::decodeArray<Item>("[]", {}, decodeItem).value().empty());

    const std::vector<std::string> failing = {
        R"([{"name":"a"},{"name":2},{"name":"c"}])",
        R"([{"name":"a"},null])",
        R"({"name":"a"})",
        R"([{"name":"a"})",
        "",
    };
    for (const auto& text : failing) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::decodeArray<Item>(text, {}, decodeItem), std::nullopt);
    }
}

TEST(JsonTest, EncodeArrayWritesTheElementsInOrderCompactly) {
    EXPECT_EQ(json::encodeArray(std::vector<Item>{{"b"}, {"a"}}),
              R"([{"name":"b","url":"a\/b"},{"name":"a","url":"a\/a"}])");
    EXPECT_EQ(json::encodeArray(std::vector<Item>{}), "[]");
}

} // namespace
} // namespace talvora
