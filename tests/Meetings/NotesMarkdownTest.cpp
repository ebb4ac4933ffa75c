#include "Meetings/NotesMarkdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

struct RoundTrip {
    const char* name;
    std::string markdown;
    std::string written; // what one read-and-write cycle gives
};

std::ostream& operator<<(std::ostream& os, const RoundTrip& c) { return os << c.name; }

class NotesMarkdownRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(NotesMarkdownRoundTrip, WritesBackAndIsStableOnSecondCycle) {
    const auto& c = GetParam();
    std::string once = NotesMarkdown::markdown(NotesMarkdown::attributed(c.markdown));
    EXPECT_EQ(once, c.written);
    EXPECT_EQ(NotesMarkdown::markdown(NotesMarkdown::attributed(once)), once) << "second cycle changed it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotesMarkdownRoundTrip,
    ::testing::Values(RoundTrip{"Empty", "", ""},
                      RoundTrip{"HeadingsAndBody", "# Title\nBody\n## Section\ntext",
                                "# Title\nBody\n## Section\ntext"},
                      RoundTrip{"StarBulletBecomesDash", "* a\n- b", "- a\n- b"},
                      RoundTrip{"Renumbering", "3. a\n7. b\n\n5. c", "1. a\n2. b\n\n1. c"},
                      RoundTrip{"BodyLineRestartsNumbering", "1. a\nx\n9. b", "1. a\nx\n1. b"},
                      RoundTrip{"NumberWithoutSpaceIsBody", "1.\n1.x", "1.\n1.x"},
                      RoundTrip{"EmptyNumberedItem", "1. ", "1. "}, RoundTrip{"EmptyBullet", "- ", "- "},
                      RoundTrip{"DashAloneIsBody", "-", "-"},
                      RoundTrip{"ExtraSpacesAfterMarkers", "-   x\n2.  x", "- x\n1. x"},
                      RoundTrip{"NonAsciiDigits", "\xd9\xa3. three", "1. three"},
                      RoundTrip{"LeadingBlankIsBody", " # not heading", " # not heading"},
                      RoundTrip{"UnclosedBoldIsText", "**a", "\\*\\*a"},
                      RoundTrip{"StrayStarThenBold", "*a **b**", "\\*a **b**"},
                      RoundTrip{"BoldItalic", "***x***", "***x***"},
                      RoundTrip{"NestedOrderIsFixed", "**~~x~~**", "~~**x**~~"},
                      RoundTrip{"ItalicInsideBold", "**a *b* c**", "**a *****b***** c**"},
                      RoundTrip{"EscapedUnderscore", "a\\_b", "a\\_b"},
                      RoundTrip{"LoneBackslashDoubled", "a\\b", "a\\\\b"},
                      RoundTrip{"UnderscoreIsNoDelimiter", "_x_", "\\_x\\_"},
                      RoundTrip{"SingleTildeIsText", "a~b", "a\\~b"},
                      RoundTrip{"TrailingBlankLinesDropped", "x\n\n  \n", "x"},
                      RoundTrip{"LeadingAndInnerBlankLinesKept", "\n\nx\n\ny", "\n\nx\n\ny"},
                      RoundTrip{"EmptyHeadingBecomesBlank", "# \nx", "\nx"},
                      RoundTrip{"BoldInH1IsLost", "# **a** b", "# a b"},
                      RoundTrip{"BoldInH2Survives", "## **a** b", "## **a** b"},
                      RoundTrip{"GeneratedNotesBody", "## Summary\nWe met.\n\n## Key points\n- one\n- two",
                                "## Summary\nWe met.\n\n## Key points\n- one\n- two"},
                      // Body text that looks like a block marker stays body text.
                      RoundTrip{"EscapedHeadingStaysBody", "\\# not a heading", "\\# not a heading"},
                      RoundTrip{"EscapedH2StaysBody", "\\## no", "\\## no"},
                      RoundTrip{"EscapedBulletStaysBody", "\\- no", "\\- no"},
                      RoundTrip{"EscapedNumberStaysBody", "\\3. apples", "\\3. apples"},
                      RoundTrip{"BackslashBeforeOtherTextUnchanged", "\\#hash", "\\\\#hash"},
                      RoundTrip{"StarBulletEscapedByInlineRule", "\\* x", "\\* x"}));

TEST(NotesMarkdownRead, HeadingAndBodyFontsAndNewline) {
    NotesText t = NotesMarkdown::attributed("# Title\nBody");
    ASSERT_EQ(t.string(), u"Title\nBody");
    auto runs = t.runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].attributes.font, (NotesFont{22, 700, false}));
    EXPECT_EQ(runs[0].attributes.color, NotesColor::label);
    EXPECT_EQ(runs[0].attributes.paragraph, notesParagraphStyle(NotesBlockStyle::h1));
    // The newline carries only the heading's base font and block style.
    NotesAttributes newline;
    newline.font = NotesFont{22, 700, false};
    newline.block = 1;
    EXPECT_EQ(runs[1].attributes, newline);
    EXPECT_EQ(runs[2].attributes.font, (NotesFont{13, 400, false}));
    EXPECT_EQ(runs[2].attributes.block, 0);
}

TEST(NotesMarkdownRead, ListMarkersAreTextInSecondaryColour) {
    NotesText t = NotesMarkdown::attributed("3. a\n7. b\n\n5. c\n- d");
    EXPECT_EQ(t.string(), u"1.\ta\n2.\tb\n\n1.\tc\n\u2022\td");
    const auto& marker = t.attributesAt(0);
    EXPECT_EQ(marker.color, NotesColor::secondaryLabel);
    EXPECT_EQ(marker.font, (NotesFont{13, 400, false}));
    EXPECT_EQ(marker.block, 4);
    NotesParagraphStyle list = notesParagraphStyle(NotesBlockStyle::numbered);
    EXPECT_EQ(marker.paragraph, list);
    EXPECT_EQ(list.headIndent, 20);
    ASSERT_EQ(list.tabStops.size(), 1u);
    EXPECT_EQ(list.tabStops[0].location, 20);
    EXPECT_EQ(t.attributesAt(3).color, NotesColor::label);
}

TEST(NotesMarkdownRead, InlineSpans) {
    NotesText t = NotesMarkdown::attributed("*a **b** ~~c~~");
    EXPECT_EQ(t.string(), u"*a b c");
    EXPECT_FALSE(t.attributesAt(0).font->isBold());
    EXPECT_TRUE(t.attributesAt(3).font->isBold());
    EXPECT_FALSE(t.attributesAt(5).font->isBold());
    EXPECT_EQ(t.attributesAt(5).strikethrough, 1);
    EXPECT_FALSE(t.attributesAt(3).strikethrough.has_value());
    NotesText bi = NotesMarkdown::attributed("***x***");
    EXPECT_EQ(bi.string(), u"x");
    EXPECT_EQ(bi.attributesAt(0).font, (NotesFont{13, 700, true}));
}

TEST(NotesMarkdownRead, GraphemeClustersAreNotSplitByMarkers) {
    // An emoji with a modifier and a combining accent inside italics.
    NotesText t = NotesMarkdown::attributed("*e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd*");
    EXPECT_EQ(notesUtf8(t.string()), "e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
    EXPECT_TRUE(t.attributesAt(0).font->italic);
}

TEST(NotesMarkdownRead, DamagedTextReadsWithReplacementCharacters) {
    // A cut-off UTF-8 sequence and a stray continuation byte in stored notes.
    NotesText t = NotesMarkdown::attributed("# ok\n**b\xe2\x82** \x80x");
    EXPECT_EQ(t.string(), u"ok\nb\ufffd \ufffdx");
    EXPECT_EQ(NotesMarkdown::markdown(t), "# ok\n**b\xef\xbf\xbd** \xef\xbf\xbdx");
}

// Text that did not come from the reader (typed or pasted) is written by the same rules.
TEST(NotesMarkdownWrite, TypedText) {
    NotesAttributes body;
    body.font = notesStyleFont(NotesBlockStyle::body);
    body.block = 0;
    NotesAttributes numbered = body;
    numbered.block = 4;
    NotesAttributes bullet = body;
    bullet.block = 3;
    NotesAttributes boldBullet = bullet;
    boldBullet.font = boldBullet.font->withBold(true);
    NotesAttributes noBlock; // pasted, no attributes at all
    NotesAttributes badBlock = body;
    badBlock.block = 9;
    NotesAttributes odd = body;
    odd.strikethrough = 2;

    struct Case {
        const char* name;
        NotesText text;
        std::string written;
    };
    auto text = [](std::initializer_list<std::pair<std::u16string, NotesAttributes>> parts) {
        NotesText t;
        for (const auto& [s, a] : parts) t.append(s, a);
        return t;
    };
    const std::vector<Case> cases = {
        {"BodyLooksLikeHeading", text({{u"# not a heading", body}}), "\\# not a heading"},
        {"BodyLooksLikeH2", text({{u"## no", body}}), "\\## no"},
        {"BodyLooksLikeBullet", text({{u"- no", body}}), "\\- no"},
        {"BodyLooksLikeNumber", text({{u"3. apples", body}}), "\\3. apples"},
        {"BodyWithFigure", text({{u"3.5 apples", body}}), "3.5 apples"},
        {"BodyStarBullet", text({{u"* x", body}}), "\\* x"},
        {"NumberedWithoutMarkerKeepsFigure", text({{u"3.5 apples", numbered}}), "1. 3.5 apples"},
        {"NumberedWithTypedMarker", text({{u"3. apples", numbered}}), "1. apples"},
        {"NumberedDigitsOnly", text({{u"42", numbered}}), "1. 42"},
        {"BulletWithoutMarker", text({{u"plain ", bullet}}), "- plain "},
        {"BulletMarkerWithSpace", text({{u"\u2022 x  ", bullet}}), "- x"},
        {"BoldOverMarkerIsNotStripped", text({{u"\u2022\tx", boldBullet}}), "- **\u2022\tx**"},
        {"NoAttributesIsBody", text({{u"a*b", noBlock}}), "a\\*b"},
        {"OutOfRangeBlockIsBody", text({{u"x", badBlock}}), "x"},
        {"AnyNonZeroStrikethrough", text({{u"x", odd}}), "~~x~~"},
        {"TouchingSpans",
         text({{u"a", boldBullet},
               {u"b",
                [&] {
                    auto a = boldBullet;
                    a.strikethrough = 1;
                    return a;
                }()}}),
         "- **a**~~**b**~~"},
    };
    for (const auto& c : cases) {
        std::string once = NotesMarkdown::markdown(c.text);
        EXPECT_EQ(once, c.written) << c.name;
        // What is written reads back to the same text.
        if (std::string(c.name).starts_with("Body")) {
            EXPECT_EQ(NotesMarkdown::attributed(once).string(), c.text.string()) << c.name;
        }
    }
}

} // namespace
} // namespace talvora
