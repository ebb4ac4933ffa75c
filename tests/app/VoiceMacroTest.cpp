#include "app/VoiceMacro.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

constexpr const char* kId1 = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";
constexpr const char* kId2 = "0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E";

TEST(VoiceMacroTest, EncodesEveryMacroInListOrderWithTheStandardUpperCaseId) {
    std::vector<VoiceMacro> macros = {
        {*Uuid::parse("1b4e28ba-2fa1-41d2-883f-0016d3cca427"), "my site", "https://example.org/a"},
        {*Uuid::parse(kId2), "sign off", "Cheers,\n\"Léa\""},
    };
    EXPECT_EQ(
        VoiceMacro::encodeList(macros),
        R"([{"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427","command":"my site","payload":"https:\/\/example.org\/a"},)"
        R"({"id":"0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E","command":"sign off","payload":"Cheers,\n\"Léa\""}])");
    EXPECT_EQ(VoiceMacro::encodeList({}), "[]");
}

TEST(VoiceMacroTest, DecodingNeedsAllThreeKeysOfTheRightTypeAndIgnoresOthers) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<size_t> count; // nothing: the whole list fails
    };
    auto one = [](const std::string& fields) { return "[{" + fields + "}]"; };
    const std::string id = std::string(R"("id":")") + kId1 + "\"";
    const Case cases[] = {
        {"complete", one(id + R"(,"command":"a","payload":"b")"), 1},
        {"extra keys", one(id + R"(,"command":"a","payload":"b","enabled":true,"note":null)"), 1},
        {"empty texts", one(id + R"(,"command":"","payload":"")"), 1},
        {"empty list", "[]", 0},
        {"no id", one(R"("command":"a","payload":"b")"), std::nullopt},
        {"no command", one(id + R"(,"payload":"b")"), std::nullopt},
        {"no payload", one(id + R"(,"command":"a")"), std::nullopt},
        {"numeric id", one(R"("id":7,"command":"a","payload":"b")"), std::nullopt},
        {"null command", one(id + R"(,"command":null,"payload":"b")"), std::nullopt},
        {"numeric payload", one(id + R"(,"command":"a","payload":3)"), std::nullopt},
        {"id that is not a UUID", one(R"("id":"macro-1","command":"a","payload":"b")"), std::nullopt},
        {"braced UUID", one(R"("id":"{1B4E28BA-2FA1-41D2-883F-0016D3CCA427}","command":"a","payload":"b")"),
         std::nullopt},
        {"one bad element fails all",
         "[{" + id + R"(,"command":"a","payload":"b"},{"command":"c","payload":"d"}])", std::nullopt},
        {"element that is not an object", R"(["good morning"])", std::nullopt},
        {"object instead of array", "{" + id + R"(,"command":"a","payload":"b"})", std::nullopt},
        {"not JSON", "[{", std::nullopt},
        {"no data", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = VoiceMacro::decodeList(c.json);
        ASSERT_EQ(decoded.has_value(), c.count.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->size(), *c.count);
        }
    }
}

TEST(VoiceMacroTest, DecodedMacrosKeepTheirFieldsAndOrder) {
    auto decoded = VoiceMacro::decodeList(
        R"([{"payload":"B","command":"a","id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427"},)"
        R"({"id":"0A9F6C2E-5D3B-4C71-9E08-7F1A2B3C4D5E","command":"c \/ d","payload":"\u00e9"}])");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);
    EXPECT_EQ((*decoded)[0].id.string(), kId1);
    EXPECT_EQ((*decoded)[0].command, "a");
    EXPECT_EQ((*decoded)[0].payload, "B");
    EXPECT_EQ((*decoded)[1].id.string(), kId2);
    EXPECT_EQ((*decoded)[1].command, "c / d");
    EXPECT_EQ((*decoded)[1].payload, "é");
    EXPECT_EQ(VoiceMacro::decodeList(*VoiceMacro::encodeList(*decoded)), decoded);
}

TEST(VoiceMacroTest, NewMacrosGetAFreshRandomId) {
    VoiceMacro a, b;
    EXPECT_FALSE(a.id.isNil());
    EXPECT_NE(a.id, b.id);
}

TEST(VoiceMacroTest, TextThatIsNotUtf8CannotBeEncoded) {
    VoiceMacro macro{*Uuid::parse(kId1), "ok", "bad \xFF byte"};
    EXPECT_EQ(VoiceMacro::encodeList({macro}), std::nullopt);
    macro.payload = "fine";
    macro.command = "\xC3";
    EXPECT_EQ(VoiceMacro::encodeList({macro}), std::nullopt);
}

} // namespace
} // namespace talvora
