#include "context/UserFrontApplication.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvora {
namespace {

class UserFrontScriptedReader : public FrontmostApplicationReader {
public:
    std::optional<FrontmostApplication> front;
    std::optional<FrontmostApplication> frontmostApplication() override { return front; }
};

const FrontmostApplication kUserFrontOwn{1000, "Talvora", "com.talvora.Talvora", "Dashboard"};
const FrontmostApplication kUserFrontEditor{4242, "FeatherPad", "featherpad", "notes.txt"};
const FrontmostApplication kUserFrontTerminal{77, "Terminal", "xterm", "~"};

// The user's application is the one in front; while ours is (a window of ours, or the window system
// names nothing because our menu is open), it is the last other one seen there. What is read while one of
// our windows has the keyboard is not taken for the user's: the window system may not have caught up.
TEST(UserFrontApplicationTest, OurOwnWindowsAndMenusLeaveTheUsersApplicationAsItWas) {
    UserFrontScriptedReader windowSystem;
    bool ownWindowActive = false;
    UserFrontApplication user(windowSystem, 1000, [&] { return ownWindowActive; });

    windowSystem.front = kUserFrontOwn;
    EXPECT_EQ(user.userApplication(), std::nullopt) << "no other application seen yet";

    windowSystem.front = kUserFrontEditor;
    EXPECT_EQ(user.frontmostApplication(), kUserFrontEditor);
    windowSystem.front = kUserFrontOwn;
    ownWindowActive = true;
    EXPECT_EQ(user.frontmostApplication(), kUserFrontOwn) << "the window system's answer, as it is";
    EXPECT_EQ(user.userApplication(), kUserFrontEditor);
    // Named ours though none of our windows has the keyboard: the answer is behind, the user went on.
    ownWindowActive = false;
    EXPECT_EQ(user.frontmostApplication(), kUserFrontEditor);
    EXPECT_EQ(user.userApplication(), kUserFrontEditor);
    windowSystem.front = std::nullopt;
    EXPECT_EQ(user.userApplication(), kUserFrontEditor);

    // Our window has the keyboard, the window system still names the terminal the user left.
    ownWindowActive = true;
    windowSystem.front = kUserFrontTerminal;
    EXPECT_EQ(user.userApplication(), kUserFrontEditor);
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontEditor);

    ownWindowActive = false;
    user.notice();
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontTerminal);
    EXPECT_EQ(user.userApplication(), kUserFrontTerminal);
}

// A switch the desktop reported (a Wayland one, which the window system's answer never shows) names the
// user's application even when it is read once our window has the keyboard: the switch came before ours
// took it (the dashboard opened right after the user went from one editor to another). Our own windows
// and the desktop's dialog for us are not the user's whatever reports them.
TEST(UserFrontApplicationTest, AReportedSwitchNamesTheUsersApplicationThoughOurWindowHasTheKeyboardNow) {
    UserFrontScriptedReader windowSystem;
    bool ownWindowActive = false;
    bool dialogShown = false;
    UserFrontApplication user(
        windowSystem, 1000, [&] { return ownWindowActive; }, [&] { return dialogShown; });
    windowSystem.front = kUserFrontTerminal;
    user.notice();

    // The user goes to the editor and opens our dashboard at once: the report is read after it opened.
    ownWindowActive = true;
    windowSystem.front = kUserFrontOwn;
    user.notice();
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontTerminal) << "a look now cannot tell";
    user.activated(kUserFrontEditor);
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontEditor);
    EXPECT_EQ(user.userApplication(), kUserFrontEditor);

    user.activated(kUserFrontOwn);
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontEditor) << "our own window is not the user's";
    dialogShown = true;
    user.activated(FrontmostApplication{555, "Portal", "xdg-desktop-portal-gnome", "Remote desktop"});
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontEditor) << "nor is the desktop's dialog for us";
}

// A switch report read once its window had lost the keyboard again: where one of our windows has it, ours
// took it from that window, the one the user was in (on a busy machine the report of the switch just
// before our dashboard opened is read after it did). Where another application's window has it, that
// window's own report names the user's application: the late one (or a toolkit's report of a window the
// user left) does not.
TEST(UserFrontApplicationTest, AReportOfAWindowNoLongerActiveCountsOnlyWhereOurWindowTookTheKeyboard) {
    struct Case {
        const char* name;
        bool ownWindowActive;
        FrontmostApplication user; // the user's application after the report
    };
    const Case cases[] = {
        {"our window has the keyboard", true, kUserFrontEditor},
        {"another application's window has it", false, kUserFrontTerminal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserFrontScriptedReader windowSystem;
        bool ownWindowActive = false;
        UserFrontApplication user(windowSystem, 1000, [&] { return ownWindowActive; });
        user.activated(kUserFrontTerminal);
        ownWindowActive = c.ownWindowActive;
        windowSystem.front = c.ownWindowActive ? kUserFrontOwn : kUserFrontTerminal;
        user.activated(kUserFrontEditor, false);
        EXPECT_EQ(user.lastOtherApplication(), c.user);
        EXPECT_EQ(user.userApplication(), c.user);
    }
}

// The desktop's consent dialog for us is in front while it shows: neither remembered nor taken for the
// user's application, which stays the one seen before it (or none, where none was).
TEST(UserFrontApplicationTest, TheDesktopsDialogForUsIsNotTheUsersApplication) {
    const FrontmostApplication dialog{555, "Portal", "xdg-desktop-portal-gnome", "Remote desktop"};
    struct Case {
        const char* name;
        std::optional<FrontmostApplication> before; // seen in front before the dialog showed
        std::optional<FrontmostApplication> during; // named while it shows
        std::optional<FrontmostApplication> user;   // the user's application meanwhile and after it went
    };
    const Case cases[] = {
        {"the dialog in front", kUserFrontEditor, dialog, kUserFrontEditor},
        {"the editor still named", kUserFrontEditor, kUserFrontEditor, kUserFrontEditor},
        {"nothing seen before", std::nullopt, dialog, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserFrontScriptedReader windowSystem;
        bool dialogShown = false;
        UserFrontApplication user(windowSystem, 1000, {}, [&] { return dialogShown; });
        windowSystem.front = c.before;
        user.notice();
        dialogShown = true;
        windowSystem.front = c.during;
        EXPECT_EQ(user.frontmostApplication(), c.during) << "the window system's answer, as it is";
        EXPECT_EQ(user.userApplication(), c.user);
        dialogShown = false;
        // Gone: the window system names nothing (a Wayland client has the keyboard), then the terminal.
        windowSystem.front = std::nullopt;
        EXPECT_EQ(user.userApplication(), c.user);
        windowSystem.front = kUserFrontTerminal;
        EXPECT_EQ(user.userApplication(), kUserFrontTerminal);
        EXPECT_EQ(user.lastOtherApplication(), kUserFrontTerminal);
    }
}

// A look at the front that was under way when the desktop reported a switch read the front from before
// it: the report is newer and stays the user's application (a just-started editor answered late while
// the user had clicked into another).
TEST(UserFrontApplicationTest, ASwitchReportedWhileTheFrontWasReadWinsOverThatRead) {
    class ReaderInterrupted : public FrontmostApplicationReader {
    public:
        std::function<void()> duringRead;
        std::optional<FrontmostApplication> frontmostApplication() override {
            if (duringRead) duringRead();
            return kUserFrontEditor; // what the read found, from before the switch
        }
    } windowSystem;
    UserFrontApplication user(windowSystem, 1000);
    windowSystem.duringRead = [&] { user.activated(kUserFrontTerminal); };
    EXPECT_EQ(user.frontmostApplication(), kUserFrontEditor) << "the read's own answer, as it is";
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontTerminal);

    // A read with no report during it is taken as before.
    windowSystem.duringRead = nullptr;
    user.notice();
    EXPECT_EQ(user.lastOtherApplication(), kUserFrontEditor);
}

} // namespace
} // namespace talvora
