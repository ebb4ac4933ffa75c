#include "postprocessing/AppWritingContext.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace talvora {
namespace {

using Text = std::optional<std::string>;

constexpr const char* kNeutralBase =
    "Use neutral, readable punctuation and preserve the speaker's tone. Structure is welcome here: when the "
    "speaker clearly itemizes steps or tasks, format them as a list with one item per line.";
constexpr const char* kCodeBase =
    "Preserve commands, code, flags, paths, identifiers, line breaks, and technical "
    "formatting exactly when clear. Structure is welcome here: when the speaker "
    "clearly itemizes steps or tasks, format them as a list with one item per line.";
constexpr const char* kMarkdownSentence =
    " Markdown renders here: use markdown lists, emphasis, and headers when "
    "the dictation clearly calls for them.";
constexpr const char* kCasualSentence =
    "The speaker prefers a relaxed register: contractions are welcome and punctuation stays light.";
constexpr const char* kFormalSentence =
    "The speaker prefers a polished register: full sentences, professional punctuation, and spoken shorthand "
    "written out — “gonna” becomes “going to”, “wanna” becomes “want to”.";

struct ClassifyCase {
    const char* label;
    Text name;
    Text bundle;
    Text title;
    AppWritingContext expected;
};

void PrintTo(const ClassifyCase& c, std::ostream* out) { *out << c.label; }

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, PicksTheFirstRuleThatHolds) {
    const auto& c = GetParam();
    EXPECT_EQ(appwritingcontext::classify(c.name, c.bundle, c.title), c.expected) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    AppWritingContextTest, ClassifyTest,
    ::testing::Values(
        ClassifyCase{"nothing known", std::nullopt, std::nullopt, std::nullopt, AppWritingContext::Neutral},
        ClassifyCase{"work chat by name", "Slack", "com.example.anything", std::nullopt,
                     AppWritingContext::WorkChat},
        ClassifyCase{"work chat in an editor's title", "TextEdit", "com.apple.TextEdit",
                     "Notes from Slack thread", AppWritingContext::WorkChat},
        ClassifyCase{"teams by bundle", "Teams", "com.microsoft.teams2.msteams", std::nullopt,
                     AppWritingContext::WorkChat},
        ClassifyCase{"casual chat", "Discord", std::nullopt, std::nullopt, AppWritingContext::CasualChat},
        ClassifyCase{"work chat wins over casual chat", "Slack", std::nullopt, "telegram bot",
                     AppWritingContext::WorkChat},
        ClassifyCase{"messages by bundle", "Nachrichten", "com.apple.MobileSMS", std::nullopt,
                     AppWritingContext::CasualChat},
        ClassifyCase{"messages by exact name", "Messages", std::nullopt, std::nullopt,
                     AppWritingContext::CasualChat},
        ClassifyCase{"mail by name", "Mail", std::nullopt, std::nullopt, AppWritingContext::Email},
        ClassifyCase{"mail by bundle", "Post", "com.apple.mail", std::nullopt, AppWritingContext::Email},
        ClassifyCase{"mailbox is not mail", "Mailbox", std::nullopt, std::nullopt,
                     AppWritingContext::Neutral},
        ClassifyCase{"gmail in a browser title", "Firefox", "org.mozilla.firefox", "Gmail - Inbox",
                     AppWritingContext::Email},
        ClassifyCase{"an address at a mail domain is scrubbed", "Kate", "org.kde.kate",
                     "letter to jo@gmail.com", AppWritingContext::Neutral},
        ClassifyCase{"outlook by name", "Microsoft Outlook", std::nullopt, std::nullopt,
                     AppWritingContext::Email},
        ClassifyCase{"cursor is a code editor", "Cursor", std::nullopt, std::nullopt,
                     AppWritingContext::CodeOrTerminal},
        ClassifyCase{"terminal in the bundle", "Konsole", "org.kde.terminal", std::nullopt,
                     AppWritingContext::CodeOrTerminal},
        ClassifyCase{"terminal only in the title", "Firefox", std::nullopt, "Terminal tricks",
                     AppWritingContext::Neutral},
        ClassifyCase{"hyper by exact bundle", "Hyper", "co.zeit.hyper", std::nullopt,
                     AppWritingContext::CodeOrTerminal},
        ClassifyCase{"kitty by exact bundle", "kitty", "net.kovidgoyal.kitty", std::nullopt,
                     AppWritingContext::CodeOrTerminal},
        ClassifyCase{"notes by name", "Notes", std::nullopt, std::nullopt, AppWritingContext::Document},
        ClassifyCase{"notes only in the title", "Firefox", std::nullopt, "my notes",
                     AppWritingContext::Neutral},
        ClassifyCase{"google docs in a browser title", "Chromium", std::nullopt, "Plan - Google Docs",
                     AppWritingContext::Document},
        ClassifyCase{"obsidian is a document", "Obsidian", "md.obsidian", std::nullopt,
                     AppWritingContext::Document},
        ClassifyCase{"code wins over documents", "Visual Studio Code", std::nullopt, "notes.md",
                     AppWritingContext::CodeOrTerminal}));

TEST(AppWritingContextTest, EveryCodeAndTerminalNameCountsInTheNameOrBundleButNotTheTitle) {
    for (const char* name : {"Terminal", "iTerm2", "Ghostty", "Warp", "Xcode", "Visual Studio Code",
                             "VSCodium (vscode)", "Cursor", "Zed", "Alacritty", "WezTerm"}) {
        EXPECT_EQ(appwritingcontext::classify(name, std::nullopt, std::nullopt),
                  AppWritingContext::CodeOrTerminal)
            << name;
        EXPECT_EQ(appwritingcontext::classify("App", std::string("org.example.") + name, std::nullopt),
                  AppWritingContext::CodeOrTerminal)
            << name;
        EXPECT_EQ(appwritingcontext::classify("Browser", std::nullopt, name), AppWritingContext::Neutral)
            << name;
    }
}

TEST(AppWritingContextTest, MarkdownFollowsTheApplicationList) {
    EXPECT_FALSE(appwritingcontext::supportsMarkdown(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(appwritingcontext::supportsMarkdown("Obsidian", std::nullopt, std::nullopt));
    EXPECT_TRUE(appwritingcontext::supportsMarkdown("Firefox", std::nullopt, "Pull request · GitHub"));
    EXPECT_TRUE(appwritingcontext::supportsMarkdown("Chromium", std::nullopt, "How to - Stack Overflow"));
    EXPECT_FALSE(appwritingcontext::supportsMarkdown("Notes", "com.apple.Notes", "Shopping"));
}

TEST(AppWritingContextTest, LabelsNameEveryContext) {
    EXPECT_EQ(contextLabel(AppWritingContext::Email), "email");
    EXPECT_EQ(contextLabel(AppWritingContext::WorkChat), "work chat");
    EXPECT_EQ(contextLabel(AppWritingContext::CasualChat), "casual chat");
    EXPECT_EQ(contextLabel(AppWritingContext::Document), "document");
    EXPECT_EQ(contextLabel(AppWritingContext::CodeOrTerminal), "code or terminal");
    EXPECT_EQ(contextLabel(AppWritingContext::Neutral), "general writing");
}

TEST(AppWritingContextTest, GuidanceAddsMarkdownThenRegisterExceptForCode) {
    EXPECT_EQ(cleanupGuidance(AppWritingContext::Neutral, false, WritingFormality::Balanced), kNeutralBase);
    EXPECT_EQ(cleanupGuidance(AppWritingContext::Neutral, false, WritingFormality::Casual),
              std::string(kNeutralBase) + " " + kCasualSentence);
    EXPECT_EQ(cleanupGuidance(AppWritingContext::Neutral, true, WritingFormality::Formal),
              std::string(kNeutralBase) + kMarkdownSentence + " " + kFormalSentence);
    // Code and terminal keep their exact form whatever register the user prefers.
    EXPECT_EQ(cleanupGuidance(AppWritingContext::CodeOrTerminal, false, WritingFormality::Formal), kCodeBase);
    EXPECT_EQ(cleanupGuidance(AppWritingContext::CodeOrTerminal, true, WritingFormality::Casual),
              std::string(kCodeBase) + kMarkdownSentence);
    EXPECT_EQ(
        cleanupGuidance(AppWritingContext::CasualChat, false, WritingFormality::Balanced),
        "Use natural conversational punctuation and preserve the speaker's casual tone. Plain text only: "
        "never markdown syntax, bullets, or headers.");
}

TEST(AppWritingContextTest, CommandGuidanceNamesTheContextAndLetsTheRequestWin) {
    EXPECT_EQ(
        commandGuidance(AppWritingContext::Email, false, WritingFormality::Balanced),
        "When the request does not specify a style, shape the result for email. Use readable email "
        "punctuation and paragraph breaks. Do not invent a greeting, sign-off, subject, or details. Lists "
        "only when the speaker explicitly asks for one. An explicit style request always wins.");
}

} // namespace
} // namespace talvora
