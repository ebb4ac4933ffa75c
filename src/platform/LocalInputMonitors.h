#pragma once

#include "ShortcutCore/KeyInputEvent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace talvora {

// Application-local event monitors of one window: code that records a shortcut or a mouse button
// installs a monitor here and the window layer hands it the window's keyboard and extra-button mouse
// events before any control sees them. Events of other applications never arrive.
//
// - A key monitor sees every modifier change (KeyInputEvent::Type::FlagsChanged, side-specific flags)
//   and key down (KeyDown, with its auto-repeat flag) while it is installed; the window layer swallows
//   every key event while at least one key monitor is installed, so a recorded Return does not press
//   the default button and a recorded Esc does not close a dialog.
// - A mouse monitor sees presses of buttons other than the primary and secondary ones, by number
//   (2 middle, 3 and up the extra buttons); the press is swallowed when a monitor answers true.
//
// Main thread only. Monitors may be removed (their own included) and added from inside a handler.
class LocalInputMonitors {
public:
    using Token = std::uint64_t;
    using KeyHandler = std::function<void(const KeyInputEvent&)>;
    using MouseHandler = std::function<bool(int buttonNumber)>;

    Token addKeyMonitor(KeyHandler handler) {
        const Token token = nextToken_++;
        keyMonitors_.emplace(token, std::make_shared<KeyHandler>(std::move(handler)));
        return token;
    }
    Token addOtherMouseDownMonitor(MouseHandler handler) {
        const Token token = nextToken_++;
        mouseMonitors_.emplace(token, std::make_shared<MouseHandler>(std::move(handler)));
        return token;
    }
    // Unknown or already removed tokens are ignored.
    void removeMonitor(Token token) {
        keyMonitors_.erase(token);
        mouseMonitors_.erase(token);
    }

    bool hasKeyMonitor() const { return !keyMonitors_.empty(); }
    bool hasMouseMonitor() const { return !mouseMonitors_.empty(); }
    std::size_t monitorCount() const { return keyMonitors_.size() + mouseMonitors_.size(); }

    // From the window layer. A key event is swallowed exactly when a key monitor was installed.
    bool deliverKey(const KeyInputEvent& event) {
        if (keyMonitors_.empty()) return false;
        for (auto& [token, handler] : snapshot(keyMonitors_))
            if (keyMonitors_.contains(token)) (*handler)(event);
        return true;
    }
    // Whether some monitor took the press.
    bool deliverOtherMouseDown(int buttonNumber) {
        bool swallowed = false;
        for (auto& [token, handler] : snapshot(mouseMonitors_))
            if (mouseMonitors_.contains(token) && (*handler)(buttonNumber)) swallowed = true;
        return swallowed;
    }

private:
    template <class Handler>
    static std::vector<std::pair<Token, std::shared_ptr<Handler>>>
    snapshot(const std::map<Token, std::shared_ptr<Handler>>& monitors) {
        return {monitors.begin(), monitors.end()};
    }

    Token nextToken_ = 1;
    std::map<Token, std::shared_ptr<KeyHandler>> keyMonitors_;
    std::map<Token, std::shared_ptr<MouseHandler>> mouseMonitors_;
};

} // namespace talvora
