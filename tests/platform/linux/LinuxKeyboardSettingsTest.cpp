#include "platform/linux/LinuxKeyboardSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace talvora {
namespace {

using Command = LinuxKeyboardSettings::Command;

TEST(LinuxKeyboardSettingsTest, PicksTheFirstKnownDesktopWhoseProgramIsInstalled) {
    const std::set<std::string> installed{"gnome-control-center", "systemsettings5",
                                          "xfce4-keyboard-settings"};
    auto has = [&](const std::string& program) { return installed.contains(program); };
    struct Case {
        const char* desktop;
        std::optional<Command> expected;
    };
    const Case cases[] = {
        {"ubuntu:GNOME", Command{"gnome-control-center", {"keyboard"}}},
        {"kde", Command{"systemsettings5", {"kcm_keyboard"}}}, // Plasma 6's program is missing here
        {"XFCE", Command{"xfce4-keyboard-settings", {}}},
        {"MATE", std::nullopt}, // known, not installed
        {"Hyprland", std::nullopt},
        {"", std::nullopt},
        {"::", std::nullopt},
        {"Hyprland:GNOME", Command{"gnome-control-center", {"keyboard"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxKeyboardSettings::commandFor(c.desktop, has), c.expected) << c.desktop;
}

} // namespace
} // namespace talvora
