#pragma once

#include "platform/KeyInjector.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace talvora {

namespace x11 {
class Connection;
}

// Synthetic keys through the XTEST extension, typed into whatever has the keyboard focus. Keys are
// looked up in the keyboard map and layout group current at each call, so the paste key follows a
// layout switch ("v" on another key). Opens its own connection on first use and again after the
// server dropped it (the call that finds it dropped fails).
class X11KeyInjector final : public KeyInjector {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11KeyInjector(std::string displayName = {});
    ~X11KeyInjector() override;
    X11KeyInjector(const X11KeyInjector&) = delete;
    X11KeyInjector& operator=(const X11KeyInjector&) = delete;

    Result<void, std::string> post(const KeyChord& chord, int count = 1) override;
    Result<std::set<std::uint16_t>, std::string> pressedKeyCodes() override;

    // The evdev code of the key that types `character` without Shift in the current layout, for keys
    // pressed below the X server (a virtual keyboard device): on a server fed by evdev, as the X
    // compatibility server of a Wayland session is, X key codes are the evdev codes plus 8.
    std::optional<int> evdevKeyTyping(char32_t character);

private:
    Result<x11::Connection*, std::string> connection();
    Failure<std::string> lost();

    std::mutex mutex_;
    std::string displayName_;
    std::unique_ptr<x11::Connection> connection_;
};

} // namespace talvora
