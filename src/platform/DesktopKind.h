#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The desktops whose own settings and panels the application's advice names; every other desktop gets
// advice that names no program.
enum class DesktopKind { KDE, GNOME, Sway, Other };

// The desktop of a session from its names ($XDG_CURRENT_DESKTOP, "ubuntu:GNOME" names two; compared
// ignoring case, the first known one decides) and whether sway's command socket is there (sway does not
// set the variable itself).
inline DesktopKind desktopKindOf(const std::vector<std::string>& desktopNames, bool swaySocket = false) {
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& name : desktopNames) {
        if (same(name, "KDE")) return DesktopKind::KDE;
        if (same(name, "GNOME")) return DesktopKind::GNOME;
        if (same(name, "sway")) return DesktopKind::Sway;
    }
    return swaySocket ? DesktopKind::Sway : DesktopKind::Other;
}

} // namespace talvora
