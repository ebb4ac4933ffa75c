#include "ShortcutCore/DesktopCommandShortcut.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeCustomShortcutSettings.h"

#include <gmock/gmock.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using Shortcut = CustomShortcutSettings::Shortcut;

constexpr const char* kToggleCommand = "/usr/bin/talvora --toggle-dictation";
constexpr const char* kShortcutName = "Talvora dictation";
const std::string kPrefix = DesktopCommandShortcut::kPathPrefix;

TEST(DesktopCommandShortcutTest, DescribesTheDesktopsAcceleratorsAsItsSettingsShowThem) {
    struct Case {
        const char* accelerator;
        const char* shown;
    };
    for (const Case& c :
         {Case{"<Control><Alt>space", "Ctrl+Alt+Space"}, Case{"<Primary><Shift>d", "Ctrl+Shift+D"},
          Case{"<Super>F9", "Super+F9"}, Case{"F8", "F8"}, Case{"", ""}, Case{"<Alt>", "Alt"}})
        EXPECT_EQ(DesktopCommandShortcut::describeBinding(c.accelerator), c.shown) << c.accelerator;
}

TEST(DesktopCommandShortcutTest, TheCommandQuotesAProgramPathTheDesktopWouldSplit) {
    EXPECT_EQ(DesktopCommandShortcut::commandFor("/usr/bin/talvora"), kToggleCommand);
    EXPECT_EQ(DesktopCommandShortcut::commandFor("/home/ann/My Apps/talvora"),
              "'/home/ann/My Apps/talvora' --toggle-dictation");
    EXPECT_EQ(DesktopCommandShortcut::commandFor("/opt/it's/talvora"),
              "'/opt/it'\\''s/talvora' --toggle-dictation");
}

TEST(DesktopCommandShortcutTest, AddsOursInTheFirstFreePlaceAndLeavesTheUsersShortcutsAlone) {
    FakeCustomShortcutSettings settings;
    settings.add("custom0", "Terminal", "gnome-terminal", "<Super>t");
    settings.add("custom2", "Notes", "gedit", "<Super>n");
    const auto before = settings.entries;

    auto installed =
        DesktopCommandShortcut::install(settings, kToggleCommand, kShortcutName, "<Control><Alt>space");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed.value(),
              (Shortcut{kPrefix + "custom1/", kShortcutName, kToggleCommand, "<Control><Alt>space"}));
    EXPECT_THAT(settings.list, ElementsAre(kPrefix + "custom0/", kPrefix + "custom2/", kPrefix + "custom1/"));
    for (const auto& [path, entry] : before) EXPECT_EQ(settings.entries.at(path), entry) << path;

    // Asked again: the same entry, nothing written twice.
    const int writes = settings.writes;
    auto again =
        DesktopCommandShortcut::install(settings, kToggleCommand, kShortcutName, "<Control><Alt>space");
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().path, kPrefix + "custom1/");
    EXPECT_EQ(settings.writes, writes);
    EXPECT_EQ(settings.list.size(), 3u);
}

TEST(DesktopCommandShortcutTest, AProgramThatMovedIsPointedAtAgainKeepingTheKeyTheUserChose) {
    FakeCustomShortcutSettings settings;
    settings.add("custom0", kShortcutName, "/old/place/talvora --toggle-dictation", "<Super>F9");
    auto installed =
        DesktopCommandShortcut::install(settings, kToggleCommand, kShortcutName, "<Control><Alt>space");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed.value(),
              (Shortcut{kPrefix + "custom0/", kShortcutName, kToggleCommand, "<Super>F9"}));
    EXPECT_EQ(settings.list.size(), 1u);
}

TEST(DesktopCommandShortcutTest, AKeyAnotherShortcutHasIsNotTakenFromIt) {
    FakeCustomShortcutSettings settings;
    settings.add("custom0", "Launcher", "rofi", "<Control><Alt>space");
    auto installed =
        DesktopCommandShortcut::install(settings, kToggleCommand, kShortcutName, "<Control><Alt>space");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed.value().binding, "");
    EXPECT_EQ(settings.entries.at(kPrefix + "custom0/").binding, "<Control><Alt>space");
}

TEST(DesktopCommandShortcutTest, FailedWritesAreReportedAndTheListIsNotChanged) {
    FakeCustomShortcutSettings settings;
    settings.add("custom0", "Terminal", "gnome-terminal", "<Super>t");
    settings.writable = false;
    auto installed =
        DesktopCommandShortcut::install(settings, kToggleCommand, kShortcutName, "<Control><Alt>space");
    ASSERT_FALSE(installed);
    EXPECT_EQ(settings.list.size(), 1u);
}

// ---- The status the windows show ----

struct DesktopCommandShortcutStatusTest : ::testing::Test {
    ManualScheduler main;
    FakeCustomShortcutSettings settings;
    DesktopShortcutsStatus status{
        DesktopShortcutsState{DesktopShortcutsState::Route::Unavailable, {}, "", {}}};
    DesktopCommandShortcut shortcut{{main, settings, nullptr, status}, "/usr/bin/talvora", kShortcutName};
};

TEST_F(DesktopCommandShortcutStatusTest, RefreshReadsWhetherOursIsThereAndAddWritesItOnlyThen) {
    shortcut.refresh();
    ASSERT_TRUE(status.state().commandShortcut);
    EXPECT_FALSE(status.state().commandShortcut->installed);
    EXPECT_EQ(settings.writes, 0) << "looking wrote to the desktop's settings";

    int changes = 0;
    auto connection = status.changed.connect([&] { ++changes; });
    shortcut.add();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(status.state().commandShortcut,
              (DesktopShortcutsState::CommandShortcut{true, "Ctrl+Alt+Space", ""}));
    EXPECT_EQ(status.state().route, DesktopShortcutsState::Route::Unavailable);

    // The user changed the key in the desktop's settings: shown at the next look.
    settings.entries.at(kPrefix + "custom0/").binding = "<Super>F9";
    shortcut.refresh();
    EXPECT_EQ(status.state().commandShortcut->triggerDescription, "Super+F9");
}

// The program now runs from elsewhere (registered again after a move): the shortcut the user added runs
// it from there, on the key the user chose; nobody else's shortcut changes.
TEST_F(DesktopCommandShortcutStatusTest, RefreshPointsOursAtTheProgramWhereItIsNow) {
    settings.add("custom0", kShortcutName, "/old/place/talvora --toggle-dictation", "<Super>F9");
    settings.add("custom1", "Terminal", "gnome-terminal", "<Super>t");
    shortcut.refresh();
    EXPECT_EQ(settings.entries.at(kPrefix + "custom0/"),
              (Shortcut{kPrefix + "custom0/", kShortcutName,
                        DesktopCommandShortcut::commandFor("/usr/bin/talvora"), "<Super>F9"}));
    EXPECT_EQ(settings.entries.at(kPrefix + "custom1/").command, "gnome-terminal");
    EXPECT_EQ(status.state().commandShortcut, (DesktopShortcutsState::CommandShortcut{true, "Super+F9", ""}));
    const int writes = settings.writes;
    shortcut.refresh();
    EXPECT_EQ(settings.writes, writes) << "an entry that runs this program is written again";
}

TEST_F(DesktopCommandShortcutStatusTest, ADesktopWithoutTheSettingsOffersNothingAndAFailureIsShown) {
    settings.installed = false;
    shortcut.refresh();
    EXPECT_FALSE(status.state().commandShortcut);

    settings.installed = true;
    settings.writable = false;
    shortcut.add();
    ASSERT_TRUE(status.state().commandShortcut);
    EXPECT_FALSE(status.state().commandShortcut->installed);
    EXPECT_EQ(status.state().commandShortcut->problem, "the desktop's settings could not be written");
}

} // namespace
} // namespace talvora
