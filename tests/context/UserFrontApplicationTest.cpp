#include "context/UserFrontApplication.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(user.frontmostApplication(), kUserFrontOwn) << "the window system's answer, as it is";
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

} // namespace
} // namespace talvora
