#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The desktop's own list of custom keyboard shortcuts (GNOME keeps them in its settings daemon's
// media-keys settings): each entry, kept at a settings path, runs a command when its keys are pressed.
// Calls may wait on the settings service: not on the main thread.
class CustomShortcutSettings {
public:
    struct Shortcut {
        std::string path; // "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"
        std::string name;
        std::string command;
        std::string binding; // the desktop's accelerator ("<Control><Alt>space"); empty: no key
        bool operator==(const Shortcut&) const = default;
    };

    virtual ~CustomShortcutSettings() = default;
    // Whether this desktop keeps such shortcuts here (its settings schemas are installed).
    virtual bool available() = 0;
    // The paths of the entries, in the desktop's order.
    virtual std::vector<std::string> paths() = 0;
    virtual bool setPaths(const std::vector<std::string>& paths) = 0;
    // Nothing when the entry cannot be read.
    virtual std::optional<Shortcut> read(const std::string& path) = 0;
    virtual bool write(const Shortcut& shortcut) = 0;
};

} // namespace talvora
