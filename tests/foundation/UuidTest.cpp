#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

TEST(UuidTest, RandomOnesAreVersion4WithTheVariantBitsAndUpperCaseText) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid u = Uuid::random();
        ASSERT_EQ(u.bytes()[6] >> 4, 4);
        ASSERT_EQ(u.bytes()[8] >> 6, 0b10);
        ASSERT_TRUE(std::regex_match(u.string(), form)) << u.string();
        ASSERT_EQ(Uuid::parse(u.string()), u);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, TextFormMapsBytesInOrder) {
    auto u = Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
    ASSERT_TRUE(u.has_value());
    const std::array<std::uint8_t, 16> expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(u->bytes(), expected);
    EXPECT_EQ(u->string(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_FALSE(u->isNil());
}

TEST(UuidTest, ParseAcceptsEitherCase) {
    auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    auto mixed = Uuid::parse("E621e1f8-C36c-495A-93fC-0c247A3e6E5f");
    ASSERT_TRUE(upper && lower && mixed);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(*upper, *mixed);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(UuidTest, ParseRejectsMalformedText) {
    const std::vector<std::string> malformed = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",               // one digit short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",             // one digit too many
        "E621E1F8C36C495A93FC0C247A3E6E5F",                  // no hyphens
        "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",              // hyphen moved
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",              // hyphen moved
        "E621E1F8_C36C_495A_93FC_0C247A3E6E5F",              // other separators
        "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",              // not hexadecimal
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",              // trailing space
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",              // leading space
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",            // braces
        "E621E1F8-C36C-495A-93FC-+C247A3E6E5F",              // sign
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F-E621E1F8-C36", // too long
        "------------------------------------",
        std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E\0F", 36),
    };
    for (const auto& text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Uuid::parse(text), std::nullopt);
    }
}

TEST(UuidTest, TheDefaultIsTheNilUuid) {
    Uuid nil;
    EXPECT_TRUE(nil.isNil());
    EXPECT_EQ(nil.string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(Uuid::parse(nil.string()), nil);
    EXPECT_FALSE(Uuid::random().isNil());
}

} // namespace
} // namespace talvora
