#pragma once

#include "foundation/Signal.h"
#include "platform/DesktopKind.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora {

// How the global dictation shortcuts reach the application in this session, as the shortcut editor and
// setup show it. Decided once at start-up; the desktop's shortcut service updates its triggers.
struct DesktopShortcutsState {
    enum class Route {
        // The display server's keyboard grabs (an X11 session): the recorded keys are the shortcuts.
        KeyboardGrabs,
        // The desktop's shortcut service: the desktop owns the keys, the user picks them there.
        DesktopPortal,
        // The keyboards' input devices, read directly: the recorded keys work but also reach the
        // application in front.
        InputDevices,
        // Nothing can see the keyboard; the tray and the island still start and stop dictation.
        Unavailable,
    };

    // One shortcut as the desktop reports it.
    struct Trigger {
        // Our shortcut id ("hold", "toggle", ...).
        std::string id;
        std::string description;
        // How the desktop says to press it ("Ctrl+Alt+D"); empty when the user has not assigned a key.
        std::string triggerDescription;
        bool operator==(const Trigger&) const = default;
    };

    // A desktop whose own keyboard settings can run a command on a key (GNOME's custom shortcuts), where
    // nothing else lets a global key reach the application: whether ours is there, and on which key.
    // Such a key is pressed only (the desktop reports no release): it starts and stops a dictation.
    struct CommandShortcut {
        bool installed = false;
        // How the desktop's settings show the key ("Ctrl+Alt+Space"); empty: no key assigned.
        std::string triggerDescription;
        // Adding it failed (for the note); empty otherwise.
        std::string problem;
        bool operator==(const CommandShortcut&) const = default;
    };

    Route route = Route::KeyboardGrabs;
    // DesktopPortal: the shortcuts asked for, with what the desktop reported last for each.
    std::vector<Trigger> triggers;
    // DesktopPortal: the desktop service failed or refused (for the note); empty otherwise.
    std::string problem;
    // DesktopPortal: the desktop answered the binding, so an empty trigger really means "no key"; until
    // then nothing is known about the keys.
    bool answered = false;
    // Unavailable: nothing, or the desktop's custom shortcut offered instead.
    std::optional<CommandShortcut> commandShortcut;
    // DesktopPortal: the name the desktop lists our shortcuts under in its settings, where that is not the
    // application's name (KDE shows the session's token, "Talvora_Dev"); empty: the application's name.
    std::string listedAs;
    // The desktop of the session, whose own shortcut settings the notes name.
    DesktopKind desktop = DesktopKind::Other;

    bool operator==(const DesktopShortcutsState&) const = default;

    // How the desktop's shortcut settings name the application whose name is `app`.
    std::string listedName(std::string_view app) const {
        return listedAs.empty() ? std::string(app) : listedAs;
    }

    // Unavailable: the desktop's own shortcut runs our toggle on a key, as read back from its settings.
    bool hasCommandKey() const {
        return route == Route::Unavailable && commandShortcut && commandShortcut->installed &&
               !commandShortcut->triggerDescription.empty();
    }
    // DesktopPortal: the desktop reported a key for the hold or the toggle shortcut.
    bool hasDictationKey() const {
        for (const char* id : {"hold", "toggle"})
            if (auto trigger = triggerFor(id); trigger && !trigger->empty()) return true;
        return false;
    }
    // A key the desktop reported back starts dictation: it bound the hold or the toggle shortcut, or its
    // own shortcut runs our toggle. False while nothing has been read back.
    bool desktopKeyStartsDictation() const {
        if (hasCommandKey()) return true;
        return route == Route::DesktopPortal && problem.empty() && hasDictationKey();
    }

    // DesktopPortal: the desktop answered without a problem, so its keys are the keys (the recorded ones
    // were only suggested to it), and every place that names a key names the desktop's.
    bool namesKeys() const { return route == Route::DesktopPortal && problem.empty() && answered; }

    // DesktopPortal: how the desktop says to press shortcut `id` ("Ctrl+Alt+Space"); empty when it
    // assigned no key; nothing while it has not answered or when `id` was not asked for.
    std::optional<std::string> triggerFor(std::string_view id) const {
        if (!answered) return std::nullopt;
        for (const auto& trigger : triggers)
            if (trigger.id == id) return trigger.triggerDescription;
        return std::nullopt;
    }
};

// The current state and its changes. Main thread only.
class DesktopShortcutsStatus {
public:
    DesktopShortcutsStatus() = default;
    explicit DesktopShortcutsStatus(DesktopShortcutsState initial) : state_(std::move(initial)) {}
    DesktopShortcutsStatus(const DesktopShortcutsStatus&) = delete;
    DesktopShortcutsStatus& operator=(const DesktopShortcutsStatus&) = delete;

    const DesktopShortcutsState& state() const { return state_; }
    // Notifies only when something changed.
    void update(DesktopShortcutsState state) {
        if (state == state_) return;
        state_ = std::move(state);
        changed.emit();
    }

    Signal<> changed;

private:
    DesktopShortcutsState state_;
};

} // namespace talvora
