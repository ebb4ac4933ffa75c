#include "platform/linux/DesktopSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using Kind = DesktopSessionKind;

TEST(DesktopSessionTest, OurWindowsNeedAnXServerUnlessTheEnvironmentChoseAnotherQtPlatform) {
    struct Case {
        Kind kind;
        std::optional<std::string> chosen;
        bool needsX;
    };
    const Case cases[] = {
        {Kind::X11, std::nullopt, true},        {Kind::WaylandWithX, std::nullopt, true},
        {Kind::WaylandWithX, "wayland", false}, {Kind::WaylandWithX, "xcb", true},
        {Kind::WaylandWithX, "", true},         {Kind::Wayland, std::nullopt, false},
        {Kind::Wayland, "xcb", true},           {Kind::None, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const DesktopSession session{c.kind};
        SCOPED_TRACE(session.description() + " / " + c.chosen.value_or("(unset)"));
        EXPECT_EQ(session.windowsNeedXServer(c.chosen), c.needsX);
    }
}

TEST(DesktopSessionTest, AnUnreachableXServerIsExplainedInTheSessionsTerms) {
    const auto wayland = DesktopSession::unreachableXServerMessage(Kind::WaylandWithX, ":1", "Talvora");
    EXPECT_THAT(wayland, ::testing::HasSubstr("Talvora cannot start"));
    EXPECT_THAT(wayland, ::testing::HasSubstr("Xwayland, DISPLAY=:1"));
    EXPECT_THAT(wayland, ::testing::HasSubstr("Check that Xwayland is installed and running"));
    const auto x11 = DesktopSession::unreachableXServerMessage(Kind::X11, "", "Talvora");
    EXPECT_THAT(x11, ::testing::HasSubstr("no X server answers (DISPLAY is empty)"));
}

} // namespace
} // namespace talvora
