#pragma once

#include "platform/KeyInjector.h"
#include "platform/linux/DesktopSession.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace talvora {

// The ways this application can press keys in other applications.
enum class KeySender {
    RemoteDesktopPortal, // the desktop portal's remote-desktop keyboard: any application, after one consent
    VirtualKeyboard,     // a virtual keyboard device made through /dev/uinput: any application
    XTest,               // the X server's XTEST extension: reaches X clients only
};

const char* keySenderName(KeySender sender);

// What the choice of a sender depends on, as it stands when the keys are to be pressed.
struct KeySenderFacts {
    DesktopSessionKind session = DesktopSessionKind::None;
    bool portalReady = false;     // a remote-desktop session with the keyboard is started (consent given)
    bool uinputWritable = false;  // /dev/uinput can be opened for writing
    bool targetIsXClient = false; // the window with the keyboard focus belongs to an X client
};

// The sender for these facts, or none when no sender can reach the focused window. On X11 the X server
// reaches every window. On Wayland keys sent to the X compatibility server go to X clients only and are
// silently lost for the others, so XTEST is the last resort there and only for an X client in front.
std::optional<KeySender> chooseKeySender(const KeySenderFacts& facts);

// Presses keys through the sender chosen for each call from the facts of that moment. A call that no
// sender can carry fails (with the reason for the log) and nothing is pressed: the caller must not take
// the keys as delivered.
class SessionKeyInjector final : public KeyInjector {
public:
    struct Senders {
        KeyInjector* portal = nullptr;
        std::function<bool()> portalReady;
        KeyInjector* virtualKeyboard = nullptr;
        std::function<bool()> uinputWritable;
        KeyInjector* xtest = nullptr;
        // Asked on Wayland only, and only when neither the portal nor uinput can send.
        std::function<bool()> targetIsXClient;
    };

    SessionKeyInjector(DesktopSessionKind session, Senders senders);

    Result<void, std::string> post(const KeyChord& chord, int count = 1) override;
    // The X server's view, where there is one (on Wayland it sees only keys typed into X clients).
    Result<std::set<std::uint16_t>, std::string> pressedKeyCodes() override;
    // Told to the sender that carried the last chord.
    void lastChordTaken() override;

    // The facts as they stand (the focused window is asked only when the answer depends on it).
    KeySenderFacts currentFacts() const;

private:
    KeyInjector* senderFor(KeySender sender) const;

    DesktopSessionKind session_;
    Senders senders_;
    std::atomic<KeyInjector*> lastSender_{nullptr};
};

} // namespace talvora
