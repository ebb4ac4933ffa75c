#include "ui/settings/InstructionEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace talvora {
namespace {

// 2025-03-07 12:00 UTC.
constexpr double kMarch7Noon = 1741348800;

// A stored text and its day stamp as the controller holds them, with a count of writes.
struct StoredInstructions {
    Published<std::string> text;
    Published<std::string> stamp;
    int textWrites = 0, stampWrites = 0;
    Connection a = text.observe([this](const std::string&) { ++textWrites; });
    Connection b = stamp.observe([this](const std::string&) { ++stampWrites; });

    StoredInstructions(std::string stored, std::string storedStamp) {
        text.setSilently(std::move(stored));
        stamp.setSilently(std::move(storedStamp));
    }
    InstructionEditor editor(double now = kMarch7Noon) {
        return InstructionEditor(text, stamp, [now] { return Date{now}; });
    }
};

// Runs the test in a time zone, and puts the previous one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* tz = std::getenv("TZ")) previous_ = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST(InstructionEditorTest, CommitTrimsComparesWithTheStoredTextAndStampsTheDay) {
    TimeZone utc("UTC");
    struct Case {
        const char* name;
        std::string stored, storedStamp, typed;
        bool written;
        std::string afterText, afterStamp;
    };
    for (const Case& c : {
             Case{"unchanged", "Use bullets", "2024-01-02", "Use bullets", false, "Use bullets",
                  "2024-01-02"},
             Case{"only blanks added around", "Use bullets", "2024-01-02", "  Use bullets\n\n", false,
                  "Use bullets", "2024-01-02"},
             Case{"stored with blanks by other means", " Use bullets\n", "2024-01-02", " Use bullets\n", true,
                  "Use bullets", "2025-03-07"},
             Case{"changed", "Use bullets", "2024-01-02", "Use numbers", true, "Use numbers", "2025-03-07"},
             Case{"first text", "", "", "Keep product names", true, "Keep product names", "2025-03-07"},
             Case{"only blanks left", "Use bullets", "2024-01-02", " \n\t \n", true, "", ""},
             Case{"inner text as typed", "", "", "\u00A0a  b\n\nc\u2028", true, "a  b\n\nc", "2025-03-07"},
         }) {
        StoredInstructions stored(c.stored, c.storedStamp);
        auto editor = stored.editor();
        editor.load();
        EXPECT_EQ(editor.text(), c.stored) << c.name << ": loaded exactly as stored";
        editor.setText(c.typed);
        EXPECT_EQ(editor.commit(), c.written) << c.name;
        EXPECT_EQ(stored.text(), c.afterText) << c.name;
        EXPECT_EQ(stored.stamp(), c.afterStamp) << c.name;
        EXPECT_EQ(stored.textWrites, c.written ? 1 : 0) << c.name;
        EXPECT_EQ(editor.text(), c.typed) << c.name << ": the editor keeps what was typed";
    }
}

TEST(InstructionEditorTest, TheStampIsTheDayInTheUsersTimeZone) {
    struct Case {
        const char* zone;
        double at;
        const char* stamp;
    };
    for (const Case& c : {Case{"UTC", kMarch7Noon, "2025-03-07"},
                          Case{"NZT-13", kMarch7Noon - 25 * 3600, "2025-03-07"}, // 00:00 there
                          Case{"UTC", kMarch7Noon - 25 * 3600, "2025-03-06"},
                          Case{"PST8", kMarch7Noon + 19 * 3600, "2025-03-07"}}) { // 23:00 there
        TimeZone zone(c.zone);
        StoredInstructions stored("", "");
        auto editor = stored.editor(c.at);
        editor.setText("Spell out numbers");
        editor.commit();
        EXPECT_EQ(stored.stamp(), c.stamp) << c.zone;
    }
}

TEST(InstructionEditorTest, WhitespaceOnlyTextIsStoredEmptyButStillReadsAsCustomUntilShownAgain) {
    StoredInstructions stored("Use bullets", "2024-01-02");
    auto editor = stored.editor();
    editor.load();
    editor.setText("   \n");
    editor.focusChanged(false);
    EXPECT_EQ(stored.text(), "");
    EXPECT_EQ(stored.stamp(), "");
    EXPECT_STREQ(editor.statusText(), "Using custom instructions");
    EXPECT_TRUE(editor.showsReset());
    editor.load();
    EXPECT_STREQ(editor.statusText(), "Using the built-in defaults");
    EXPECT_TRUE(editor.showsPlaceholder());
}

TEST(InstructionEditorTest, ResetEmptiesAndStoresTheEmptyTextOnlyWhenSomethingWasStored) {
    StoredInstructions stored("Use bullets", "2024-01-02");
    auto editor = stored.editor();
    editor.load();
    EXPECT_TRUE(editor.reset());
    EXPECT_EQ(stored.text(), "");
    EXPECT_EQ(stored.stamp(), "");
    EXPECT_EQ(editor.text(), "");
    EXPECT_TRUE(editor.showsPlaceholder());
    EXPECT_FALSE(editor.showsReset());
    EXPECT_STREQ(editor.statusText(), "Using the built-in defaults");

    // Typed but never committed over an empty stored text: Reset writes nothing.
    StoredInstructions empty("", "");
    auto typed = empty.editor();
    typed.load();
    typed.setText("draft");
    EXPECT_FALSE(typed.reset());
    EXPECT_EQ(empty.textWrites + empty.stampWrites, 0);
}

TEST(InstructionEditorTest, OnlyLosingFocusCommitsAndTypingAloneStoresNothing) {
    StoredInstructions stored("", "");
    auto editor = stored.editor();
    editor.load();
    editor.focusChanged(true);
    editor.setText("Always write km, never kilometres");
    editor.focusChanged(true);
    EXPECT_EQ(stored.textWrites, 0);
    editor.focusChanged(false);
    EXPECT_EQ(stored.text(), "Always write km, never kilometres");
}

} // namespace
} // namespace talvora
