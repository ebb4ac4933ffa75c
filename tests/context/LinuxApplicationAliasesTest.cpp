#include "context/LinuxApplicationAliases.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

namespace aliases = linuxapplicationaliases;

TEST(LinuxApplicationAliasesTest, LinuxIdentifiersGetTheWritingContextTheApplicationRulesWouldMiss) {
    struct Case {
        std::optional<std::string_view> name;
        std::optional<std::string_view> bundle;
        std::optional<std::string_view> title;
        AppWritingContext expected;
    };
    const Case cases[] = {
        {"Konsole", "org.kde.konsole", "~ : bash", AppWritingContext::CodeOrTerminal},
        {"xterm", "XTerm", std::nullopt, AppWritingContext::CodeOrTerminal},
        {"kitty", "kitty", std::nullopt, AppWritingContext::CodeOrTerminal},
        {"VSCodium", "codium", "main.cpp", AppWritingContext::CodeOrTerminal},
        {"IntelliJ IDEA", "jetbrains-idea-ce", std::nullopt, AppWritingContext::CodeOrTerminal},
        {"Evolution", "org.gnome.Evolution", std::nullopt, AppWritingContext::Email},
        {"Thunderbird", "thunderbird", "Write: Hello", AppWritingContext::Email},
        {"LibreOffice Writer", "libreoffice-writer", std::nullopt, AppWritingContext::Document},
        // The application's own rules decide first.
        {"Konsole", "org.kde.konsole", "Gmail - Inbox", AppWritingContext::Email},
        {"Thunderbird", "thunderbird", "#general - Slack", AppWritingContext::WorkChat},
        {"Visual Studio Code", "code", std::nullopt, AppWritingContext::CodeOrTerminal},
        // Not in any table.
        {"Text Editor", "org.gnome.TextEditor", std::nullopt, AppWritingContext::Neutral},
        {"Firefox", "firefox-esr", "Example Domain", AppWritingContext::Neutral},
        {std::nullopt, std::nullopt, std::nullopt, AppWritingContext::Neutral},
        {"st", " ", std::nullopt, AppWritingContext::Neutral},
    };
    for (const auto& c : cases)
        EXPECT_EQ(aliases::classify(c.name, c.bundle, c.title), c.expected) << c.bundle.value_or("(none)");
}

TEST(LinuxApplicationAliasesTest, TerminalsAreMatchedExactlyWithoutTrimming) {
    EXPECT_TRUE(aliases::isTerminal("org.gnome.Terminal"));
    EXPECT_TRUE(aliases::isTerminal("Alacritty"));
    EXPECT_FALSE(aliases::isTerminal(" kitty"));
    EXPECT_FALSE(aliases::isTerminal("kitty-helper"));
    EXPECT_FALSE(aliases::isTerminal("code")) << "code editors are classified, not always pasted into";
    EXPECT_FALSE(aliases::isTerminal(""));
}

TEST(LinuxApplicationAliasesTest, TheXtermFamilyPastesThePrimarySelectionAndIsATerminal) {
    // Window classes (any case) and Debian's desktop-file ids of the programs.
    for (const char* id : {"xterm", "XTerm", "UXTerm", "debian-xterm", "debian-uxterm", "KOI8RXTerm", "URxvt",
                           "rxvt-unicode", "Rxvt"}) {
        EXPECT_TRUE(aliases::pastesPrimarySelection(id)) << id;
        EXPECT_TRUE(aliases::isTerminal(id)) << id; // always pasted into, written for as a terminal
    }
    for (const char* id : {"kitty", "org.gnome.Terminal", "st", "xterm-helper", " xterm", ""})
        EXPECT_FALSE(aliases::pastesPrimarySelection(id)) << id;
}

} // namespace
} // namespace talvora
