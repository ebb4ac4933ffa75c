#include "ui/settings/SessionAccessRows.h"

#include "platform/linux/LinuxSessionAccess.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvora {
namespace {

using Route = DesktopShortcutsState::Route;
using Portal = PortalKeyboard::State;

TEST(SessionAccessRowsTest, TypingFollowsTheDesktopsPermissionThenTheVirtualKeyboard) {
    struct Case {
        Portal portal;
        bool virtualKeyboard;
        TypingAccess expected;
    };
    const Case cases[] = {
        {Portal::Ready, false, TypingAccess::DesktopPermission},
        {Portal::Ready, true, TypingAccess::DesktopPermission},
        {Portal::Refused, true, TypingAccess::VirtualKeyboard},
        {Portal::Unavailable, true, TypingAccess::VirtualKeyboard},
        {Portal::Starting, false, TypingAccess::AwaitingAnswer},
        {Portal::NotStarted, false, TypingAccess::NotGiven},
        {Portal::Refused, false, TypingAccess::NotGiven},
        {Portal::Closed, false, TypingAccess::NotGiven},
        {Portal::Unavailable, false, TypingAccess::NotOffered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(PortalKeyboard::describe(c.portal)) + (c.virtualKeyboard ? " + uinput" : ""));
        EXPECT_EQ(LinuxSessionAccess::typingFor(c.portal, c.virtualKeyboard), c.expected);
    }
}

TEST(SessionAccessRowsTest, EachRowSaysWhatIsAllowedAndOffersOnlyAnActionThatHelps) {
    struct Case {
        TypingAccess typing;
        bool granted;
        std::string action;
        std::string detailPart;
    };
    const Case cases[] = {
        {TypingAccess::DesktopPermission, true, "", "remote-control permission"},
        {TypingAccess::VirtualKeyboard, true, "", "/dev/uinput"},
        {TypingAccess::AwaitingAnswer, false, "", "asking you"},
        {TypingAccess::NotGiven, false, "Allow", "copied for you to paste"},
        // Nothing in the application can change that: the step is named instead.
        {TypingAccess::NotOffered, false, "", "write access to /dev/uinput"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.typing));
        const auto rows = sessionAccessRows(c.typing, DesktopShortcutsState{Route::DesktopPortal, {}, ""}, "Talvora");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].id, "typing");
        EXPECT_EQ(rows[0].title, "Typing into other apps");
        EXPECT_EQ(rows[0].granted, c.granted);
        EXPECT_EQ(rows[0].actionTitle, c.action);
        EXPECT_NE(rows[0].detail.find(c.detailPart), std::string::npos) << rows[0].detail;
    }
}

TEST(SessionAccessRowsTest, ShortcutsRowFollowsTheRouteAndNamesTheStepWhereThereIsNone) {
    struct Case {
        DesktopShortcutsState state;
        bool granted;
        std::string detailPart;
    };
    const std::vector<DesktopShortcutsState::Trigger> assigned{{"hold", "", "Ctrl+Alt+Space"},
                                                               {"toggle", "", "Meta+Ctrl+Alt+Space"}};
    const std::vector<DesktopShortcutsState::Trigger> none{{"hold", "", ""}, {"toggle", "", ""}};
    const Case cases[] = {
        // Granted only for keys read back from the desktop.
        {{Route::DesktopPortal, assigned, "", true}, true, "hold Ctrl+Alt+Space, tap Meta+Ctrl+Alt+Space"},
        {{Route::DesktopPortal, {none[0], assigned[1]}, "", true},
         true,
         "settings: tap Meta+Ctrl+Alt+Space."},
        {{Route::DesktopPortal, assigned, "", false}, false, "Waiting for your desktop"},
        {{Route::DesktopPortal, none, "", true}, false, "assigned no key to start a dictation"},
        {{Route::DesktopPortal, {}, "the desktop refused"}, false, "the desktop refused"},
        {{Route::InputDevices, {}, ""}, true, "straight from the keyboard"},
        {{Route::Unavailable, {}, ""}, false, "sudo usermod -aG input $USER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detailPart);
        const auto rows = sessionAccessRows(TypingAccess::DesktopPermission, c.state, "Talvora");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].id, "shortcuts");
        EXPECT_EQ(rows[1].granted, c.granted);
        EXPECT_EQ(rows[1].actionTitle, "");
        EXPECT_NE(rows[1].detail.find(c.detailPart), std::string::npos) << rows[1].detail;
    }
}

} // namespace
} // namespace talvora
