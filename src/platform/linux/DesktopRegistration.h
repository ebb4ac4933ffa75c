#pragma once

#include "foundation/Result.h"
#include "platform/StatusItem.h"

#include <filesystem>
#include <optional>
#include <string>

namespace talvora {

// Registers a built program with the user's desktop, as ./run.sh asks: an entry among the user's
// applications ("$XDG_DATA_HOME/applications/<id>.desktop") with its icon (in the user's icon theme
// folder) and an action that starts or stops a dictation, and a command link ("~/.local/bin/talvora")
// that leads to the program. The entry, the desktop's keyboard shortcut and the autostart entry run the
// link, so they keep working when the program is built again elsewhere and registered from there.
class DesktopRegistration {
public:
    // The option that registers the program and ends.
    static constexpr const char* kRegisterOption = "--register-desktop-entry";

    struct Application {
        std::string id;                // the entry's and the icon's name: "com.talvora.Talvora"
        std::string name;              // the name the user sees: "Talvora"
        std::filesystem::path program; // the built program
        IconShape icon;
    };
    struct Places {
        std::filesystem::path dataHome;      // $XDG_DATA_HOME or ~/.local/share
        std::filesystem::path commandFolder; // ~/.local/bin
        static Places standard();
    };
    struct Registered {
        std::filesystem::path entry;
        std::filesystem::path icon;
        // What the entry runs: the link, or the program itself where the link's place is taken by a file
        // of the user's own.
        std::filesystem::path command;
        // Why there is no link; empty when there is one.
        std::string note;
    };

    static Result<Registered, std::string> install(const Application& application, const Places& places);

    // The link's name for an application name: "talvora" for "Talvora", "talvora-dev" for "Talvora Dev".
    static std::string commandName(const std::string& name);
    // The link of this application's name that leads to `program`, where registration put one.
    static std::optional<std::filesystem::path>
    commandLeadingTo(const std::filesystem::path& program, const std::string& name, const Places& places);
    // The path that entries which outlive this run (the desktop's shortcut, the autostart entry) should
    // run: the link when it leads to `program`, else `program`.
    static std::filesystem::path lastingCommand(const std::filesystem::path& program, const std::string& name,
                                                const Places& places);

    // The entry's text, running `command`.
    static std::string entryText(const Application& application, const std::filesystem::path& command);
    // The icon: the application's mark in white on a rounded blue tile, as its windows show it.
    static std::string iconSvg(const IconShape& mark);
};

} // namespace talvora
