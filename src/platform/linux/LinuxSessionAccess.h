#pragma once

#include "platform/SessionAccess.h"
#include "platform/linux/PortalKeyboard.h"
#include "platform/linux/UinputKeyboard.h"

#include <functional>
#include <utility>

namespace talvora {

// What a Wayland session allows, read from the senders that type into other applications.
class LinuxSessionAccess final : public SessionAccess {
public:
    // `ask` asks the desktop (unset: the portal is started directly).
    LinuxSessionAccess(PortalKeyboard& portal, const UinputKeyboard& virtualKeyboard,
                       std::function<void()> ask = {})
        : portal_(portal), virtualKeyboard_(virtualKeyboard), ask_(std::move(ask)) {}

    // The desktop's permission first (it is what the user gave), then the virtual keyboard.
    static TypingAccess typingFor(PortalKeyboard::State portal, bool virtualKeyboardOpen) {
        if (portal == PortalKeyboard::State::Ready) return TypingAccess::DesktopPermission;
        if (virtualKeyboardOpen) return TypingAccess::VirtualKeyboard;
        switch (portal) {
        case PortalKeyboard::State::Starting: return TypingAccess::AwaitingAnswer;
        case PortalKeyboard::State::Unavailable: return TypingAccess::NotOffered;
        case PortalKeyboard::State::NotStarted:
        case PortalKeyboard::State::Refused:
        case PortalKeyboard::State::Closed:
        case PortalKeyboard::State::Ready: break;
        }
        return TypingAccess::NotGiven;
    }

    TypingAccess typing() const override { return typingFor(portal_.state(), virtualKeyboard_.isOpen()); }
    void requestTyping() override {
        if (ask_)
            ask_();
        else
            portal_.start();
    }

private:
    PortalKeyboard& portal_;
    const UinputKeyboard& virtualKeyboard_;
    std::function<void()> ask_;
};

} // namespace talvora
