#include "platform/linux/GlobalShortcutRoute.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

using Route = DesktopShortcutsState::Route;
using GlobalShortcutRoute::SessionType;

TEST(GlobalShortcutRouteTest, SessionTypeComesFromTheDeclaredTypeThenTheDisplayVariables) {
    struct Case {
        const char* xdgSessionType;
        const char* waylandDisplay;
        const char* display;
        SessionType expected;
    };
    const Case cases[] = {
        {"x11", nullptr, ":0", SessionType::X11},
        // A Wayland session also offers its X compatibility server.
        {"wayland", "wayland-0", ":0", SessionType::Wayland},
        {"wayland", nullptr, nullptr, SessionType::Wayland},
        // Declared X11 wins over a stray Wayland variable.
        {"x11", "wayland-0", ":0", SessionType::X11},
        // Started from a text console: the declared type says nothing.
        {"tty", nullptr, ":0", SessionType::X11},
        {"tty", "wayland-1", ":0", SessionType::Wayland},
        {nullptr, nullptr, ":1", SessionType::X11},
        {"", "", "", SessionType::Other},
        {"tty", nullptr, nullptr, SessionType::Other},
        {nullptr, nullptr, nullptr, SessionType::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdgSessionType ? c.xdgSessionType : "(unset)") + " / " +
                     (c.waylandDisplay ? c.waylandDisplay : "(unset)") + " / " +
                     (c.display ? c.display : "(unset)"));
        EXPECT_EQ(GlobalShortcutRoute::sessionType(c.xdgSessionType, c.waylandDisplay, c.display),
                  c.expected);
    }
}

TEST(GlobalShortcutRouteTest, RouteDependsOnSessionPortalAndInputDevicesAndAsksOnlyWhatMatters) {
    struct Case {
        SessionType session;
        bool portal;
        bool devices;
        Route expected;
        bool asksPortal;
        bool asksDevices;
    };
    const Case cases[] = {
        // X11: the X server's grabs, whatever else exists.
        {SessionType::X11, true, true, Route::KeyboardGrabs, false, false},
        {SessionType::X11, false, false, Route::KeyboardGrabs, false, false},
        // Wayland: the portal first, the input devices next, else nothing.
        {SessionType::Wayland, true, true, Route::DesktopPortal, true, false},
        {SessionType::Wayland, true, false, Route::DesktopPortal, true, false},
        {SessionType::Wayland, false, true, Route::InputDevices, true, true},
        {SessionType::Wayland, false, false, Route::Unavailable, true, true},
        // No graphical session: no portal to ask.
        {SessionType::Other, true, true, Route::InputDevices, false, true},
        {SessionType::Other, true, false, Route::Unavailable, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "session " << static_cast<int>(c.session) << " portal "
                                          << c.portal << " devices " << c.devices);
        bool askedPortal = false;
        bool askedDevices = false;
        const Route route = GlobalShortcutRoute::choose(
            c.session,
            [&] {
                askedPortal = true;
                return c.portal;
            },
            [&] {
                askedDevices = true;
                return c.devices;
            });
        EXPECT_EQ(route, c.expected) << GlobalShortcutRoute::name(route);
        EXPECT_EQ(askedPortal, c.asksPortal);
        EXPECT_EQ(askedDevices, c.asksDevices);
    }
}

} // namespace
} // namespace talvora
