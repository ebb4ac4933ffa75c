#include "services/Activation/SyncedValue.h"

#include "foundation/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvora {
namespace {

using testing::bytes;

std::string encoded(const SyncedValue& value) {
    auto json = value.toJson();
    return json ? json::encodeCompact(*json) : std::string("<none>");
}

TEST(SyncedValueTest, EachKindHasItsOneMemberForm) {
    struct Case {
        SyncedValue value;
        const char* text;
    };
    const Case cases[] = {
        {SyncedValue::string("never"), R"({"string":{"_0":"never"}})"},
        {SyncedValue::string("a \"quoted\" \u00e9/"), R"({"string":{"_0":"a \"quoted\" é\/"}})"},
        {SyncedValue::boolean(true), R"({"bool":{"_0":true}})"},
        {SyncedValue::boolean(false), R"({"bool":{"_0":false}})"},
        {SyncedValue::integer(-42), R"({"int":{"_0":-42}})"},
        {SyncedValue::integer(std::numeric_limits<std::int64_t>::max()),
         R"({"int":{"_0":9223372036854775807}})"},
        {SyncedValue::number(0.5), R"({"double":{"_0":0.5}})"},
        {SyncedValue::data(bytes("{\"k\":1}")), R"({"data":{"_0":"eyJrIjoxfQ=="}})"},
        {SyncedValue::data({}), R"({"data":{"_0":""}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.value), c.text);
        auto read = SyncedValue::fromJson(*json::parse(c.text));
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(*read, c.value) << c.text;
    }
}

TEST(SyncedValueTest, DoublesRoundTripExactlyAndNonFiniteOnesHaveNoForm) {
    for (double d : {0.1, 1.0 / 3.0, static_cast<double>(0.8f), 1e300, -0.0}) {
        auto json = SyncedValue::number(d).toJson();
        ASSERT_TRUE(json);
        auto read = SyncedValue::fromJson(*json::parse(json::encodeCompact(*json)));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read->asDouble(), d);
    }
    EXPECT_FALSE(SyncedValue::number(std::nan("")).toJson());
    EXPECT_FALSE(SyncedValue::number(std::numeric_limits<double>::infinity()).toJson());
}

TEST(SyncedValueTest, ReadingRefusesAnythingButOneKindOfTheRightType) {
    struct Case {
        const char* text;
        const char* expectedError; // nullptr: reads
    };
    const Case cases[] = {
        {R"({"bool":{"_0":true},"int":{"_0":1}})", "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"other":{"_0":1}})", "Invalid number of keys found, expected one."},
        {R"({"bool":{"_0":true},"comment":"ignored"})", nullptr},
        {R"({"double":{"_0":1}})", nullptr},
        {R"({"int":{"_0":3.0}})", nullptr},
        {R"({"int":{"_0":1.5}})", "The synced int value has the wrong type."},
        {R"({"int":{"_0":9223372036854775808}})", "The synced int value has the wrong type."},
        {R"({"int":{"_0":"1"}})", "The synced int value has the wrong type."},
        {R"({"bool":{"_0":1}})", "The synced bool value has the wrong type."},
        {R"({"string":{"_0":null}})", "The synced string value has the wrong type."},
        {R"({"double":{"_0":"0.5"}})", "The synced double value has the wrong type."},
        {R"({"string":{"value":"x"}})", "The synced string value has no \"_0\" member."},
        {R"({"string":"x"})", "The synced string value has no \"_0\" member."},
        {R"({"data":{"_0":"not base64!"}})", "The synced data value is not Base64 text."},
        {R"("plain")", "Expected an object holding one synced value."},
    };
    for (const auto& c : cases) {
        auto read = SyncedValue::fromJson(*json::parse(c.text));
        if (!c.expectedError) {
            EXPECT_TRUE(read) << c.text;
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.expectedError) << c.text;
    }
    EXPECT_EQ(*SyncedValue::fromJson(*json::parse(R"({"int":{"_0":3.0}})")), SyncedValue::integer(3));
}

TEST(SyncedValueTest, DefaultsValuesKeepTheirKindBothWays) {
    struct Case {
        Value stored;
        std::optional<SyncedValue> synced;
    };
    const Case cases[] = {
        {Value(true), SyncedValue::boolean(true)},
        {Value(std::int64_t{7}), SyncedValue::integer(7)},
        {Value(0.25), SyncedValue::number(0.25)},
        {Value(0.8f), SyncedValue::number(static_cast<double>(0.8f))},
        {Value("pill"), SyncedValue::string("pill")},
        {Value(bytes("xy")), SyncedValue::data(bytes("xy"))},
        {Value(Date{5}), std::nullopt},
        {Value(ValueArray{Value(1)}), std::nullopt},
        {Value(ValueDictionary{{"a", Value(1)}}), std::nullopt},
    };
    SettingsStore defaults;
    for (const auto& c : cases) {
        auto synced = SyncedValue::fromDefaultsValue(c.stored);
        EXPECT_EQ(synced, c.synced);
        if (!synced) continue;
        synced->write(defaults, "key");
        EXPECT_EQ(defaults.object("key"), c.stored);
    }
}

} // namespace
} // namespace talvora
