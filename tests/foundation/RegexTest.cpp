#include "foundation/Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

std::vector<std::string> texts(const Regex& regex, std::string_view subject) {
    std::vector<std::string> out;
    for (const auto& match : regex.allMatches(subject)) out.emplace_back(match.text(subject));
    return out;
}

TEST(RegexTest, MatchRangesAreByteOffsetsIntoTheUtf8Text) {
    const std::string subject = "héllo wörld 👍🏽 日本 end";
    auto regex = Regex::compile("w(\\S+)d");
    auto match = regex.firstMatch(subject);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->range.begin, subject.find("wörld"));
    EXPECT_EQ(match->range.end, subject.find("wörld") + std::string("wörld").size());
    ASSERT_EQ(match->groups.size(), 1u);
    EXPECT_EQ(match->group(1, subject), "örl");

    // Characters outside the basic plane (two UTF-16 units each) before and inside the match.
    auto afterEmoji = Regex::compile("(👍)(\\p{Emoji_Modifier})\\s(\\p{Han}+)").firstMatch(subject);
    ASSERT_TRUE(afterEmoji);
    EXPECT_EQ(afterEmoji->text(subject), "👍🏽 日本");
    EXPECT_EQ(afterEmoji->group(1, subject), "👍");
    EXPECT_EQ(afterEmoji->group(2, subject), "🏽");
    EXPECT_EQ(afterEmoji->group(3, subject), "日本");
    EXPECT_EQ(afterEmoji->range.begin, subject.find("👍"));

    EXPECT_EQ(texts(Regex::compile("\\S+"), subject),
              (std::vector<std::string>{"héllo", "wörld", "👍🏽", "日本", "end"}));
}

TEST(RegexTest, GroupsThatDidNotTakePartAreAbsent) {
    const std::string subject = "b🙂";
    auto match = Regex::compile("(a)|(b)(🙂)?(x)?").firstMatch(subject);
    ASSERT_TRUE(match);
    ASSERT_EQ(match->groups.size(), 4u);
    EXPECT_FALSE(match->groups[0]);
    EXPECT_EQ(match->group(2, subject), "b");
    EXPECT_EQ(match->group(3, subject), "🙂");
    EXPECT_EQ(match->group(4, subject), std::nullopt);
    EXPECT_EQ(match->group(5, subject), std::nullopt); // no such group
    EXPECT_EQ(match->group(0, subject), "b🙂");
}

TEST(RegexTest, FirstMatchCanStartLaterAndStillSeesTheTextBefore) {
    const std::string subject = "ça ça ça";
    auto regex = Regex::compile("(?<=ç)a");
    auto first = regex.firstMatch(subject);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->range.begin, 2u);
    auto second = regex.firstMatch(subject, first->range.end);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->range.begin, subject.find("ça", 3) + 2);
    // A start inside a character moves on to the next character.
    auto fromInside = Regex::compile("ç").firstMatch(subject, 1);
    ASSERT_TRUE(fromInside);
    EXPECT_EQ(fromInside->range.begin, 4u);
    EXPECT_FALSE(regex.firstMatch(subject, subject.size() + 5));
}

TEST(RegexTest, LookBehindWithUnicodeClasses) {
    auto wholeWord = Regex::compile("(?<![\\p{L}\\p{M}\\p{N}_])cat(?![\\p{L}\\p{M}\\p{N}_])");
    EXPECT_EQ(texts(wholeWord, "écat cat_ 2cat (cat) cat\u0301 cat"),
              (std::vector<std::string>{"cat", "cat"}));
    auto matches = wholeWord.allMatches("écat cat_ 2cat (cat) cat\u0301 cat");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].range.begin, std::string("écat cat_ 2cat (").size());
    EXPECT_EQ(matches[1].range.begin, std::string("écat cat_ 2cat (cat) cat\u0301 ").size());
}

TEST(RegexTest, CaseInsensitiveMatchingFollowsUnicodeCaseFolding) {
    Regex::Options insensitive{.caseInsensitive = true};
    EXPECT_TRUE(Regex::compile("école", insensitive).isFullMatch("ÉCOLE"));
    EXPECT_TRUE(Regex::compile("straße", insensitive).isFullMatch("STRASSE"));
    EXPECT_TRUE(Regex::compile("σίσυφος", insensitive).isFullMatch("ΣΊΣΥΦΟΣ"));
    EXPECT_TRUE(Regex::compile("привет", insensitive).isMatch("Скажи ПРИВЕТ"));
    EXPECT_FALSE(Regex::compile("école").isMatch("ÉCOLE"));
    // Back-references compare without case too.
    EXPECT_EQ(texts(Regex::compile("\\b(\\p{L}+)\\s+\\1\\b", insensitive), "The the ÉTÉ été x"),
              (std::vector<std::string>{"The the", "ÉTÉ été"}));
    // The inline flag works without the option.
    EXPECT_TRUE(Regex::compile("(?i)Ärger").isFullMatch("äRGER"));
}

TEST(RegexTest, ReplacementTemplatesInsertGroups) {
    auto regex = Regex::compile("(\\p{L}+)-(\\p{L}+)");
    EXPECT_EQ(regex.replaceAll("été-hiver, 日本-中国", "$2-$1"), "hiver-été, 中国-日本");
    EXPECT_EQ(regex.replaceAll("a-b", "[$0]"), "[a-b]");
    EXPECT_EQ(regex.replaceAll("a-b", "\\$1 costs \\\\"), "$1 costs \\");
    // A group that did not take part inserts nothing.
    EXPECT_EQ(Regex::compile("(x)?(y)").replaceAll("y👍y", "<$1$2>"), "<y>👍<y>");
    // Nothing matched: the text comes back as it was.
    EXPECT_EQ(regex.replaceAll("👍 nothing", "$1"), "👍 nothing");
    EXPECT_EQ(regex.replaceAll("", "$1"), "");
    // Empty matches between characters, also around characters of two UTF-16 units.
    EXPECT_EQ(Regex::compile("").replaceAll("a👍", "|"), "|a|👍|");
}

TEST(RegexTest, TextOutsideTheMatchesKeepsItsBytes) {
    // An invalid byte reads as U+FFFD for matching but is not rewritten where nothing matched.
    const std::string subject = "a\xFF b\xC3 a";
    auto regex = Regex::compile("a");
    EXPECT_EQ(regex.replaceAll(subject, "x"), "x\xFF b\xC3 x");
    auto matches = regex.allMatches(subject);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[1].range.begin, subject.size() - 1);
    EXPECT_EQ(Regex::compile("\\uFFFD").allMatches(subject).size(), 2u);
}

TEST(RegexTest, EscapedLiteralsMatchExactlyThemselves) {
    std::string everyPrintable;
    for (char c = 0x20; c < 0x7F; ++c) everyPrintable += c;
    const std::string literals[] = {
        everyPrintable, "a.b",      "(x)",    "[^]", "\\Q\\E", "$1", "{2,3}",
        "a|b",          "#comment", "- ~ &&", "😀+",  "é*",     "",
    };
    for (const auto& literal : literals) {
        SCOPED_TRACE(literal);
        auto regex = Regex::make(Regex::escape(literal));
        ASSERT_TRUE(regex) << regex.error();
        EXPECT_TRUE(regex->isFullMatch(literal));
        if (literal.size() > 1) {
            EXPECT_FALSE(regex->isMatch(literal.substr(1)));
        }
    }
    EXPECT_FALSE(Regex::compile(Regex::escape("a.b")).isMatch("axb"));
    // Escaped case-insensitively, a literal still ignores case.
    EXPECT_TRUE(
        Regex::compile(Regex::escape("Open AI (v2)"), {.caseInsensitive = true}).isFullMatch("open ai (V2)"));
}

TEST(RegexTest, EscapedTemplatesInsertExactlyTheirText) {
    const std::string literals[] = {"$1", "\\", "\\$", "$0 and $$", "C:\\path\\$name", "👍 $", "plain"};
    auto regex = Regex::compile("X");
    for (const auto& literal : literals) {
        SCOPED_TRACE(literal);
        EXPECT_EQ(regex.replaceAll("aXb", Regex::escapeTemplate(literal)), "a" + literal + "b");
    }
}

TEST(RegexTest, BadPatternsAreErrors) {
    auto bad = Regex::make("(unclosed");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("invalid pattern"), std::string::npos);
    EXPECT_FALSE(Regex::make("(?<=a+)b")); // look-behind needs a bounded length
    EXPECT_TRUE(Regex::make("(?<=a{1,3})b"));
}

TEST(RegexTest, FullMatchNeedsTheWholeText) {
    auto regex = Regex::compile("\\d+");
    EXPECT_TRUE(regex.isFullMatch("123"));
    EXPECT_FALSE(regex.isFullMatch("123a"));
    EXPECT_TRUE(regex.isMatch("a123"));
    EXPECT_FALSE(regex.isMatch(""));
}

TEST(RegexTest, OptionsForLineAnchorsAndDot) {
    EXPECT_EQ(texts(Regex::compile("^\\w+", {.multiline = true}), "one\ntwo"),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(texts(Regex::compile("^\\w+"), "one\ntwo"), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(Regex::compile("a.b", {.dotMatchesLineBreaks = true}).isMatch("a\nb"));
    EXPECT_FALSE(Regex::compile("a.b").isMatch("a\nb"));
}

} // namespace
} // namespace talvora
