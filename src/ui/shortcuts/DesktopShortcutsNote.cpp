#include "ui/shortcuts/DesktopShortcutsNote.h"

#include "app/DesktopPlaces.h"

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

// Where GNOME lists the shortcuts that run a command.
std::string customShortcutsPlace() {
    return DesktopPlaces::shortcutSettings(DesktopKind::GNOME) + " \u25B8 Custom Shortcuts";
}

std::string holdToTalkHint(const std::string& app) {
    return "To hold a key while you talk instead, add yourself to the input group (in a terminal: sudo "
           "usermod "
           "-aG input $USER), then log out and back in; every program you run can then read what you type, " +
           app + " included.";
}

// GNOME runs a command on a key of its own keyboard settings: pressed only, so it starts and stops.
DesktopShortcutsNote commandShortcutNote(const DesktopShortcutsState::CommandShortcut& shortcut,
                                         const std::string& app) {
    if (!shortcut.problem.empty())
        return {"Adding the dictation shortcut to GNOME's keyboard settings failed (" + shortcut.problem +
                    "). You can add it yourself in " + customShortcutsPlace() + ": a shortcut that runs " +
                    app + " with --toggle-dictation. " + holdToTalkHint(app),
                true};
    if (!shortcut.installed)
        return {
            "Your desktop offers applications no global shortcuts, and " + app +
                " may not read the keyboard. GNOME can start and stop dictation with a shortcut of its own: "
                "Add Keyboard Shortcut puts one into its keyboard settings (Ctrl+Alt+Space, which you can "
                "change there). Press it once to start and again to stop. " +
                holdToTalkHint(app),
            true};
    if (shortcut.triggerDescription.empty())
        return {"The " + app +
                    " shortcut in GNOME's keyboard settings has no key yet (another shortcut has "
                    "Ctrl+Alt+Space): choose one in " +
                    customShortcutsPlace() + ".",
                true};
    return {
        "Press " + shortcut.triggerDescription +
            " to start dictating and again to stop. It is a shortcut in GNOME's keyboard settings, where you "
            "can change its key (" +
            customShortcutsPlace() + "). " + holdToTalkHint(app),
        false};
}

} // namespace

const char* DesktopShortcutsNote::shortcutId(ShortcutRole role) { return desktopShortcutId(role); }

std::string DesktopShortcutsNote::keyLine(const DesktopShortcutsState& state, ShortcutRole role) {
    if (state.route != DesktopShortcutsState::Route::DesktopPortal || !state.problem.empty()) return {};
    const auto trigger = state.triggerFor(shortcutId(role));
    if (!trigger) return {};
    return trigger->empty() ? "Your desktop assigned no key to this shortcut" : "Your desktop: " + *trigger;
}

DesktopShortcutsNote DesktopShortcutsNote::of(const DesktopShortcutsState& state,
                                              std::string_view appDisplayName) {
    const std::string app(appDisplayName);
    switch (state.route) {
    case DesktopShortcutsState::Route::KeyboardGrabs: return {};
    case DesktopShortcutsState::Route::DesktopPortal: {
        if (!state.problem.empty())
            return {"Your desktop did not take " + app + "'s shortcuts (" + state.problem +
                        "). Until it does, start and stop dictation from the tray icon or the top-centre "
                        "bar; the shortcuts are offered to the desktop again when " +
                        app + " starts.",
                    true};
        if (!state.answered)
            return {"Your desktop manages the global shortcuts in this session; " + app +
                        " is waiting for it to say which keys it assigned.",
                    false};
        std::string text = "Your desktop manages the global shortcuts in this session; the keys recorded "
                           "here are only suggested to it.";
        for (const auto& trigger : state.triggers)
            text += "\n" + roleName(trigger) + ": " +
                    (trigger.triggerDescription.empty() ? std::string("no key assigned")
                                                        : trigger.triggerDescription);
        const bool canDictate = state.hasDictationKey();
        const std::string place = DesktopPlaces::shortcutSettings(state.desktop);
        if (!canDictate)
            text += "\nNo key starts a dictation yet: assign one in " + place + ", under " +
                    state.listedName(app) + ".";
        else
            text += "\nTo change a key, open " + place + " and look for " + state.listedName(app) + ".";
        return {std::move(text), !canDictate};
    }
    case DesktopShortcutsState::Route::InputDevices:
        return {app + " reads the shortcuts straight from the keyboard in this session, so the keys also "
                      "reach the application in front: choose keys that do nothing there, such as a function "
                      "key.",
                false};
    case DesktopShortcutsState::Route::Unavailable:
        if (state.commandShortcut) return commandShortcutNote(*state.commandShortcut, app);
        return {
            "Global shortcuts are unavailable in this session: the desktop has no shortcut service and " +
                app +
                " may not read the keyboard. To allow it, add yourself to the input group (in a terminal: "
                "sudo usermod -aG input $USER), then log out and back in. Every program you run can then "
                "read what you type. Until then, start and stop dictation from the tray icon or the "
                "top-centre bar.",
            true};
    }
    return {};
}

} // namespace talvora
