#include "platform/linux/GlobalShortcutRoute.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using Route = DesktopShortcutsState::Route;
using Kind = DesktopSessionKind;

TEST(GlobalShortcutRouteTest, RouteDependsOnSessionPortalAndInputDevicesAndAsksOnlyWhatMatters) {
    struct Case {
        Kind session;
        bool portal;
        bool devices;
        Route expected;
        bool asksPortal;
        bool asksDevices;
    };
    const Case cases[] = {
        // X11: the X server's grabs, whatever else exists.
        {Kind::X11, true, true, Route::KeyboardGrabs, false, false},
        {Kind::X11, false, false, Route::KeyboardGrabs, false, false},
        // Wayland, with or without its X compatibility server (which sees only X clients' keys): the
        // portal first, the input devices next, else nothing.
        {Kind::WaylandWithX, true, true, Route::DesktopPortal, true, false},
        {Kind::Wayland, true, false, Route::DesktopPortal, true, false},
        {Kind::WaylandWithX, false, true, Route::InputDevices, true, true},
        {Kind::Wayland, false, true, Route::InputDevices, true, true},
        {Kind::WaylandWithX, false, false, Route::Unavailable, true, true},
        // No graphical session: no portal to ask.
        {Kind::None, true, true, Route::InputDevices, false, true},
        {Kind::None, true, false, Route::Unavailable, false, true},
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
