#pragma once

#include "platform/KeyInjector.h"
#include "platform/linux/LayoutKey.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class SettingsStore;
class SerialQueue;

// One key event the remote-desktop keyboard is told about: a key by its evdev code (modifiers and named
// keys, which sit in the same place on every layout) or by its symbol (characters, which the compositor
// finds in the layout the user has now).
struct PortalKeyEvent {
    enum class Kind { Keycode, Keysym };
    Kind kind = Kind::Keycode;
    int code = 0;
    bool pressed = true;
    bool operator==(const PortalKeyEvent&) const = default;
};

// The events for `chord` pressed `count` times, modifiers held throughout. A character goes by its symbol,
// or by its key where `inLayout` has it only in another group of the layout. Empty when a key of the
// chord cannot be named, or the layout has no key for its character.
std::vector<PortalKeyEvent> portalKeyEvents(const KeyChord& chord, int count, const LayoutKey& inLayout = {});

// Keys pressed through the desktop portal's remote-desktop keyboard (org.freedesktop.portal.RemoteDesktop),
// which reaches every application on a Wayland desktop. The session is opened once, with the keyboard
// only, and kept for the life of the application. The first start asks the user in the desktop's own
// dialog; where the portal can remember that consent, the token it returns for the next start is kept
// in the settings, so later starts open without a dialog.
//
// Everything D-Bus runs on a worker of its own with its own bus connection, so the main thread never
// waits for the user's answer. post() waits for the key events to be accepted (each call bounded by a
// time-out) and fails at once while the session is not started; a chord's modifiers are let go on the
// worker a moment after post() returned (see Options).
class PortalKeyboard final : public KeyInjector {
public:
    enum class State {
        NotStarted,
        Starting,    // waiting for the portal (and perhaps the user)
        Ready,       // keys can be sent
        Refused,     // the user said no, or did not allow the keyboard
        Unavailable, // no portal, no remote desktop in it, no keyboard there, or it failed
        Closed,      // the desktop ended the session
    };

    // The settings key of the token that lets the next start skip the consent dialog. It stands for the
    // user's consent to this application, not for any secret.
    static constexpr const char* kRestoreTokenKey = "remoteDesktopKeyboardRestoreToken";

    struct Options {
        std::string busAddress;                                       // empty: DBUS_SESSION_BUS_ADDRESS
        std::string portalService = "org.freedesktop.portal.Desktop"; // the name the portal owns
        std::uint64_t callTimeoutMicroseconds = 1'000'000;
        // Where the compositor's layout has a character now; none: not known.
        std::function<LayoutKey(char32_t)> layoutKey;
        // A chord's key goes this long after its modifiers went down, and they go up this long after
        // the key: a desktop's input method (IBus in GNOME) takes key events asynchronously while the
        // compositor applies a modifier at once, so a chord sent back to back reaches the application
        // as its bare letter. The wait before the release runs on the worker, after post() returned, and
        // ends early once lastChordTaken() says the application has acted on the chord.
        std::chrono::milliseconds modifierSettle{60};
        std::chrono::milliseconds releaseSettle{400};
    };

    PortalKeyboard(SettingsStore& settings, Options options);
    explicit PortalKeyboard(SettingsStore& settings);
    ~PortalKeyboard() override;
    PortalKeyboard(const PortalKeyboard&) = delete;
    PortalKeyboard& operator=(const PortalKeyboard&) = delete;

    // Opens the session unless it is open or opening; `done` runs on the worker with the state reached.
    // A session that was refused, closed or unavailable is tried again.
    void start(std::function<void(State)> done = {});
    // Reads whether the desktop offers a remote-desktop keyboard at all, without opening a session or
    // showing a dialog: where it offers none, a keyboard not started yet becomes Unavailable. A portal that
    // does not answer in time (a busy desktop) leaves it not started, to be asked again when typing is
    // needed. `done` runs on the worker with the state reached.
    void probe(std::function<void(State)> done = {});
    State state() const { return state_.load(); }
    bool isReady() const { return state() == State::Ready; }
    static const char* describe(State state);

    Result<void, std::string> post(const KeyChord& chord, int count = 1) override;
    Result<std::set<std::uint16_t>, std::string> pressedKeyCodes() override;
    // Lets go at once of the modifiers of the chords posted so far that still wait for their release.
    void lastChordTaken() override;

private:
    struct Session;
    void open();
    // Why the desktop offers no remote-desktop keyboard; nothing when it offers one (its interface
    // version in `version`). `timedOut` is set when the portal only did not answer in time, which says
    // nothing about what it offers. Worker only.
    std::optional<std::string> whyNotOffered(std::uint32_t& version, bool& timedOut);

    SettingsStore& settings_;
    Options options_;
    std::atomic<State> state_{State::NotStarted};
    std::shared_ptr<Session> session_;
    // Chords with modifiers are numbered as they are sent; a release waits until its settle time is up,
    // the application took a chord numbered as high as its own, or the keyboard is going away.
    std::mutex releaseMutex_;
    std::condition_variable releaseWake_;
    std::uint64_t chordsHeld_ = 0;  // guarded by releaseMutex_
    std::uint64_t chordsTaken_ = 0; // guarded by releaseMutex_
    bool quitting_ = false;         // guarded by releaseMutex_
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace talvora
