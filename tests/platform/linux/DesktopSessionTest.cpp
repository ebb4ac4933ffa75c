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

// Which desktop's settings the advice names, from the session's environment: the first desktop name we
// know, in any case; sway, which sets no desktop name itself, by its command socket.
TEST(DesktopSessionTest, TheDesktopIsReadFromItsNamesOrSwaysSocket) {
    struct Case {
        std::optional<std::string> currentDesktop, swaySocket;
        DesktopKind kind;
    };
    const Case cases[] = {
        {"KDE", std::nullopt, DesktopKind::KDE},
        {"ubuntu:GNOME", std::nullopt, DesktopKind::GNOME},
        {"gnome", std::nullopt, DesktopKind::GNOME},
        {"sway", std::nullopt, DesktopKind::Sway},
        {std::nullopt, "/run/user/1000/sway-ipc.sock", DesktopKind::Sway},
        {"wlroots", "/run/user/1000/sway-ipc.sock", DesktopKind::Sway},
        {"KDE", "/run/user/1000/sway-ipc.sock", DesktopKind::KDE},
        {"XFCE", std::nullopt, DesktopKind::Other},
        {"", "", DesktopKind::Other},
        {std::nullopt, std::nullopt, DesktopKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.currentDesktop.value_or("(unset)") + " / " + c.swaySocket.value_or("(unset)"));
        const auto session = DesktopSession::detect([&c](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_CURRENT_DESKTOP") return c.currentDesktop;
            if (std::string_view(name) == "SWAYSOCK") return c.swaySocket;
            return std::nullopt;
        });
        EXPECT_EQ(session.desktopKind(), c.kind);
    }
}

} // namespace
} // namespace talvora
