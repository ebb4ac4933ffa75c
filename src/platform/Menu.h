#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Actions the platform carries out itself (sent to the focused control or to the application).
enum class StandardAction {
    None,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Terminate,
    Hide,
    HideOthers,
    AboutPanel
};

// A key equivalent; `command` is the platform's primary shortcut modifier (Control on Linux).
struct KeyEquivalent {
    std::string key;
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    bool operator==(const KeyEquivalent&) const = default;
};

struct Menu;

struct MenuItem {
    std::string title;
    bool isSeparator = false;
    bool enabled = true;
    std::function<void()> action;
    StandardAction standardAction = StandardAction::None;
    std::optional<KeyEquivalent> keyEquivalent;
    std::shared_ptr<Menu> submenu;

    static MenuItem separator() {
        MenuItem item;
        item.isSeparator = true;
        return item;
    }
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

} // namespace talvora
