#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// The running desktop's keyboard settings: which program shows them, and starting it.
struct LinuxKeyboardSettings {
    struct Command {
        std::string program;
        std::vector<std::string> arguments;
        bool operator==(const Command&) const = default;
    };

    // The keyboard settings of the first desktop named in `currentDesktop` (XDG_CURRENT_DESKTOP, a
    // colon-separated list) whose settings program `isInstalled` finds; nothing for other desktops.
    static std::optional<Command> commandFor(std::string_view currentDesktop,
                                             const std::function<bool(const std::string&)>& isInstalled);
    // Starts the running desktop's keyboard settings; false when it has none we know or it fails.
    static bool open();
};

} // namespace talvora
