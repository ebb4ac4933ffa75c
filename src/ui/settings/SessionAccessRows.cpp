#include "ui/settings/SessionAccessRows.h"

#include "app/DesktopPlaces.h"
#include "context/CopyPromptText.h"
#include "ui/shortcuts/DesktopShortcutsNote.h"

#include <utility>

namespace talvora {

namespace {

SessionAccessRow typingRow(TypingAccess typing, const std::string& app) {
    SessionAccessRow row{"typing", "Typing into other apps", "keyboard", false, "", ""};
    const std::string withoutIt = "Without it, " + app +
                                  " types only into apps that run on the X server; elsewhere your text is "
                                  "copied for you to paste.";
    switch (typing) {
    case TypingAccess::DesktopPermission:
        row.granted = true;
        row.detail = "Allowed by your desktop's remote-control permission.";
        break;
    case TypingAccess::VirtualKeyboard:
        row.granted = true;
        row.detail = "Through a virtual keyboard (/dev/uinput).";
        break;
    case TypingAccess::AwaitingAnswer: row.detail = "Your desktop is asking you in its own window."; break;
    case TypingAccess::NotGiven:
        row.detail = "Your desktop asks once whether " + app + " may control the keyboard. " + withoutIt;
        row.actionTitle = "Allow";
        break;
    case TypingAccess::NotOffered:
        row.detail = CopyPromptText::noTypingPermission() + " " + withoutIt + " " +
                     CopyPromptText::virtualKeyboardHowTo(app);
        break;
    }
    return row;
}

SessionAccessRow shortcutsRow(const DesktopShortcutsState& shortcuts, std::string_view app) {
    SessionAccessRow row{"shortcuts", "Global shortcuts", "keyboard.fill", false, "", ""};
    switch (shortcuts.route) {
    case DesktopShortcutsState::Route::KeyboardGrabs: row.granted = true; return row;
    case DesktopShortcutsState::Route::DesktopPortal:
        // Granted only once the desktop said which keys it assigned, and only if one starts a dictation.
        row.granted = shortcuts.desktopKeyStartsDictation();
        if (row.granted) {
            std::string keys;
            const std::pair<const char*, const char*> roles[] = {{"hold", "hold "}, {"toggle", "tap "}};
            for (const auto& [id, verb] : roles)
                if (auto trigger = shortcuts.triggerFor(id); trigger && !trigger->empty())
                    keys += (keys.empty() ? "" : ", ") + std::string(verb) + *trigger;
            row.detail = "Managed by your desktop's keyboard shortcut settings: " + keys + ".";
        } else if (shortcuts.problem.empty() && !shortcuts.answered) {
            row.detail = "Waiting for your desktop to assign the keys.";
        } else if (shortcuts.problem.empty()) {
            row.detail = "Your desktop assigned no key to start a dictation. Assign one in " +
                         DesktopPlaces::shortcutSettings(shortcuts.desktop) + ", under " +
                         shortcuts.listedName(app) + ".";
        } else {
            row.detail = DesktopShortcutsNote::of(shortcuts, app).text;
        }
        return row;
    case DesktopShortcutsState::Route::InputDevices:
        row.granted = true;
        row.detail = "Read straight from the keyboard.";
        return row;
    case DesktopShortcutsState::Route::Unavailable:
        // The desktop's own shortcut, once it is there with a key, starts and stops dictation.
        row.granted = shortcuts.hasCommandKey();
        row.detail = DesktopShortcutsNote::of(shortcuts, app).text;
        return row;
    }
    return row;
}

} // namespace

std::vector<SessionAccessRow> sessionAccessRows(TypingAccess typing, const DesktopShortcutsState& shortcuts,
                                                std::string_view appDisplayName) {
    const std::string app(appDisplayName);
    return {typingRow(typing, app), shortcutsRow(shortcuts, app)};
}

} // namespace talvora
