#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/CustomShortcutSettings.h"
#include "platform/DesktopShortcuts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The dictation toggle as a custom shortcut in the desktop's own keyboard settings, for a desktop that
// lets no other global key through: the desktop runs this program with the toggle option, and that
// launch hands the toggle to the running copy. The entry is written only when the user asks for it, and
// the user's other custom shortcuts are never changed. Main thread; the settings are read and written
// on `queue`.
class DesktopCommandShortcut {
public:
    static constexpr const char* kPathPrefix =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    // Free on a standard GNOME desktop; the user changes it in the desktop's settings.
    static constexpr const char* kDefaultBinding = "<Control><Alt>space";

    using Shortcut = CustomShortcutSettings::Shortcut;

    struct Services {
        Scheduler& main;
        CustomShortcutSettings& settings;
        // Null: the settings are used at once (tests).
        SerialQueue* queue = nullptr;
        DesktopShortcutsStatus& status;
    };

    // `program`: the executable the desktop is to run; `name`: the entry's name in the desktop's list.
    DesktopCommandShortcut(Services services, std::filesystem::path program, std::string name);

    // The command line the entry runs (the program quoted for the desktop's parser where needed).
    static std::string commandFor(const std::filesystem::path& program);
    // How the desktop's settings name an accelerator: "Ctrl+Alt+Space" for "<Control><Alt>space".
    static std::string describeBinding(std::string_view accelerator);

    // Ours among the desktop's entries: the one that runs `command`, or one of our `name` that runs the
    // toggle option of a program since moved.
    static std::optional<Shortcut> findOurs(CustomShortcutSettings& settings, const std::string& command,
                                            const std::string& name);
    // Adds ours on `binding` (no key when another custom shortcut has it already) in a free place, or
    // points an existing one at `command` again, keeping the key the user gave it.
    static Result<Shortcut, std::string> install(CustomShortcutSettings& settings, const std::string& command,
                                                 const std::string& name, const std::string& binding);

    // Reads whether ours is there, and on which key, into the status; ours left running the program from
    // an earlier place is pointed at this one.
    void refresh();
    // The user agreed: adds ours, then shows what the desktop now has.
    void add();

private:
    struct Outcome {
        bool available = false;
        std::optional<Shortcut> ours;
        std::string problem;
    };
    void run(std::function<Outcome()> work);
    void show(const Outcome& outcome);

    Services services_;
    std::string command_;
    std::string name_;
    Logger log_{"Shortcuts"};
    Lifetime lifetime_;
};

} // namespace talvora
