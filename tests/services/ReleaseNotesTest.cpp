#include "services/ReleaseNotes.h"

#include <gtest/gtest.h>

namespace talvora::release_notes {
namespace {

using Kind = Paragraph::Kind;

TEST(ReleaseNotesTest, BodyIsTrimmedAndCutBeforeTheDownloadSection) {
    struct Case {
        std::optional<std::string> body;
        std::optional<std::string> notes;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {" \n\t\r\n ", std::nullopt},
        {"\n  Fixes.\n\n", "Fixes."},
        {"Fixes.\n\n## Download\n- [archive](https://x)\n## Thanks\nEveryone", "Fixes."},
        {"Fixes.\n## Downloads and mirrors\nx", "Fixes."},
        {"Fixes.\r\n## Download\r\nx", "Fixes."},
        {"\n\n## Download\nlinks", "## Download\nlinks"}, // no line break before it once trimmed
        {"Fixes.\n### Download\nstays", "Fixes.\n### Download\nstays"},
        {"Fixes.\n## download\nstays", "Fixes.\n## download\nstays"},
        {"Fixes.\n ## Download\nstays", "Fixes.\n ## Download\nstays"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.body), c.notes) << c.body.value_or("(none)");
}

Release withBody(std::optional<std::string> text) { return Release{"v1.0.0", std::nullopt, std::move(text), "", "", {}}; }

TEST(ReleaseNotesTest, GatheredNotesGoNewestFirstWithAnEmptyLineBetween) {
    EXPECT_EQ(aggregated({withBody("A"), withBody(std::nullopt), withBody("C\n## Download\nx")}), "C\n\nA");
    EXPECT_EQ(aggregated({withBody("  "), withBody("B")}), "B");
    EXPECT_EQ(aggregated({withBody(std::nullopt), withBody("\n")}), std::nullopt);
    EXPECT_EQ(aggregated({}), std::nullopt);
}

TEST(ReleaseNotesTest, BoldRunsNeedAPairOfMarkers) {
    struct Case {
        std::string line;
        std::vector<release_notes::Run> runs;
    };
    const Case cases[] = {
        {"**New** dictation engine", {{"New", true}, {" dictation engine", false}}},
        {"a **b** c **d**", {{"a ", false}, {"b", true}, {" c ", false}, {"d", true}}},
        {"only **one marker", {{"only ", false}, {"**one marker", false}}},
        {"**a** and **b", {{"a", true}, {" and ", false}, {"**b", false}}},
        {"empty **** pair", {{"empty ", false}, {"", true}, {" pair", false}}},
        {"*single* _under_ `code`", {{"*single* _under_ `code`", false}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inlineRuns(c.line), c.runs) << c.line;
}

TEST(ReleaseNotesTest, LinesBecomeHeadingsBulletsOrPlainParagraphs) {
    struct Case {
        std::string line;
        Kind kind;
        std::string marker;
        std::vector<release_notes::Run> runs;
    };
    const Case cases[] = {
        {"## What's new", Kind::heading2, "", {{"What's new", false}}},
        {"  ### Fixes ", Kind::heading3, "", {{"Fixes", false}}},
        {"#### Deep", Kind::text, "", {{"#### Deep", false}}},
        {"# Top", Kind::text, "", {{"# Top", false}}},
        {"\t - **Faster** start", Kind::bullet, "\u2022 ", {{"Faster", true}, {" start", false}}},
        {"-no space", Kind::text, "", {{"-no space", false}}},
        {"* star bullet", Kind::text, "", {{"* star bullet", false}}},
        {"1. numbered", Kind::text, "", {{"1. numbered", false}}},
        {"   indented text  ", Kind::text, "", {{"   indented text  ", false}}},
        {"##NoSpace", Kind::text, "", {{"##NoSpace", false}}},
    };
    for (const auto& c : cases) {
        auto paragraphs = render(c.line);
        ASSERT_EQ(paragraphs.size(), 1u) << c.line;
        EXPECT_EQ(paragraphs[0], (Paragraph{c.kind, c.marker, c.runs})) << c.line;
    }
}

TEST(ReleaseNotesTest, EveryLineBreakEndsAParagraph) {
    auto kinds = [](const std::string& text) {
        std::vector<std::string> out;
        for (const auto& p : render(text)) out.push_back(p.runs.empty() ? "" : p.runs[0].text);
        return out;
    };
    EXPECT_EQ(kinds("a\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(kinds("a\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(kinds("a\r\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(kinds("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(kinds("a\u2028b\u2029c\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(kinds("caf\u00e9\u0085\u00c2\u20ac"), (std::vector<std::string>{"caf\u00e9", "\u00c2\u20ac"}));
}

} // namespace
} // namespace talvora::release_notes
