#include "ui/shortcuts/DesktopShortcutsNote.h"

namespace talvora {

namespace {

// The editor's name of each shortcut the desktop knows.
std::string roleName(const DesktopShortcutsState::Trigger& trigger) {
    if (trigger.id == "hold") return "Push to talk";
    if (trigger.id == "toggle") return "Hands-free mode";
    if (trigger.id == "paste-again") return "Paste again";
    if (trigger.id == "cancel") return "Cancel";
    return trigger.description.empty() ? trigger.id : trigger.description;
}

} // namespace

DesktopShortcutsNote DesktopShortcutsNote::of(const DesktopShortcutsState& state,
                                              std::string_view appDisplayName) {
    const std::string app(appDisplayName);
    switch (state.route) {
    case DesktopShortcutsState::Route::KeyboardGrabs: return {};
    case DesktopShortcutsState::Route::DesktopPortal: {
        if (!state.problem.empty())
            return {"Your desktop did not take " + app + "'s shortcuts (" + state.problem +
                        "). Until it does, start and stop dictation from the tray icon or the island; the "
                        "shortcuts are offered to the desktop again when " +
                        app + " starts.",
                    true};
        std::string text = "Your desktop manages the global shortcuts in this session; the keys recorded "
                           "here are only suggested to it.";
        for (const auto& trigger : state.triggers)
            text += "\n" + roleName(trigger) + ": " +
                    (trigger.triggerDescription.empty() ? std::string("no key assigned")
                                                        : trigger.triggerDescription);
        text += "\nTo change a key, open your desktop's keyboard shortcut settings (System Settings, "
                "Shortcuts) and look for " +
                app + ".";
        return {std::move(text), false};
    }
    case DesktopShortcutsState::Route::InputDevices:
        return {app + " reads the shortcuts straight from the keyboard in this session, so the keys also "
                      "reach the application in front: choose keys that do nothing there, such as a function "
                      "key.",
                false};
    case DesktopShortcutsState::Route::Unavailable:
        return {
            "Global shortcuts are unavailable in this session: the desktop has no shortcut service and " +
                app +
                " may not read the keyboard. To allow it, add yourself to the input group (in a terminal: "
                "sudo usermod -aG input $USER), then log out and back in. Every program you run can then "
                "read what you type. Until then, start and stop dictation from the tray icon or the island.",
            true};
    }
    return {};
}

} // namespace talvora
