#include "platform/linux/PortalKeyboard.h"

#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "platform/linux/PortalRequest.h"

#include <systemd/sd-bus.h>

#include <linux/input-event-codes.h>

#include <bit>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace talvora {

namespace {

using portal::entry;
using portal::errorText;

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t kKeyboardDevice = 1;

const Logger& portalKeyboardLog() {
    static const Logger logger("RemoteDesktop");
    return logger;
}

int modifierKeycode(unsigned bit) {
    switch (bit) {
    case KeyChord::kControl: return KEY_LEFTCTRL;
    case KeyChord::kAlt: return KEY_LEFTALT;
    case KeyChord::kSuper: return KEY_LEFTMETA;
    case KeyChord::kShift: return KEY_LEFTSHIFT;
    }
    return 0;
}

int namedKeycode(InjectedKey key) {
    switch (key) {
    case InjectedKey::Return: return KEY_ENTER;
    case InjectedKey::Tab: return KEY_TAB;
    case InjectedKey::Escape: return KEY_ESC;
    case InjectedKey::DeleteBackward: return KEY_BACKSPACE;
    case InjectedKey::DeleteForward: return KEY_DELETE;
    case InjectedKey::LeftArrow: return KEY_LEFT;
    case InjectedKey::RightArrow: return KEY_RIGHT;
    case InjectedKey::UpArrow: return KEY_UP;
    case InjectedKey::DownArrow: return KEY_DOWN;
    case InjectedKey::Home: return KEY_HOME;
    case InjectedKey::End: return KEY_END;
    case InjectedKey::Insert: return KEY_INSERT;
    case InjectedKey::Character: break;
    }
    return 0;
}

} // namespace

std::vector<PortalKeyEvent> portalKeyEvents(const KeyChord& chord, int count, const LayoutKey& inLayout) {
    std::vector<PortalKeyEvent> events;
    if (count < 1) return events;
    PortalKeyEvent key;
    if (chord.key == InjectedKey::Character) {
        if (chord.character == 0 || inLayout.where == LayoutKey::Where::Nowhere) return events;
        // Latin-1 symbols are the code points themselves; the rest of Unicode has its own range.
        key = {PortalKeyEvent::Kind::Keysym,
               static_cast<int>(chord.character < 0x100 ? chord.character : (0x01000000 | chord.character))};
        // The compositor finds a symbol in the active group only: one of another group goes by its key.
        if (inLayout.where == LayoutKey::Where::OtherGroup)
            key = {PortalKeyEvent::Kind::Keycode, inLayout.evdevCode};
    } else {
        key = {PortalKeyEvent::Kind::Keycode, namedKeycode(chord.key)};
        if (key.code == 0) return events;
    }
    std::vector<int> held;
    for (unsigned bit : {KeyChord::kControl, KeyChord::kAlt, KeyChord::kSuper, KeyChord::kShift})
        if (chord.modifiers & bit) held.push_back(modifierKeycode(bit));
    for (int code : held) events.push_back({PortalKeyEvent::Kind::Keycode, code, true});
    for (int i = 0; i < count; ++i) {
        events.push_back({key.kind, key.code, true});
        events.push_back({key.kind, key.code, false});
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        events.push_back({PortalKeyEvent::Kind::Keycode, *it, false});
    return events;
}

// The bus connection and the portal session; touched on the worker only, except the connection's
// `stopping`.
struct PortalKeyboard::Session {
    portal::Connection connection;
    sd_bus_slot* closedSlot = nullptr;
    std::string handle;
    std::atomic<State>* state = nullptr;

    ~Session() { close(); }

    void close() {
        if (closedSlot) closedSlot = sd_bus_slot_unref(closedSlot);
        connection.closeSession(handle);
    }
};

namespace {

int onSessionClosed(sd_bus_message*, void* userdata, sd_bus_error*) {
    auto* state = static_cast<std::atomic<PortalKeyboard::State>*>(userdata);
    state->store(PortalKeyboard::State::Closed);
    portalKeyboardLog().info("the desktop closed the remote desktop session");
    return 0;
}

} // namespace

PortalKeyboard::PortalKeyboard(SettingsStore& settings, Options options)
    : settings_(settings), options_(std::move(options)), session_(std::make_shared<Session>()),
      queue_(std::make_unique<SerialQueue>("remote-desktop-keyboard")) {
    session_->state = &state_;
}

PortalKeyboard::PortalKeyboard(SettingsStore& settings) : PortalKeyboard(settings, Options{}) {}

PortalKeyboard::~PortalKeyboard() {
    session_->connection.stopping.store(true);
    {
        // A release already waiting goes out now: quitting does not sit out the settle time.
        std::lock_guard lock(releaseMutex_);
        quitting_ = true;
    }
    releaseWake_.notify_all();
    queue_.reset(); // waits for a start in progress, which gives up within one wait slice
}

const char* PortalKeyboard::describe(State state) {
    switch (state) {
    case State::NotStarted: return "not started";
    case State::Starting: return "starting";
    case State::Ready: return "ready";
    case State::Refused: return "refused";
    case State::Unavailable: return "unavailable";
    case State::Closed: return "closed";
    }
    return "?";
}

void PortalKeyboard::start(std::function<void(State)> done) {
    State current = state_.load();
    if (current == State::Starting || current == State::Ready) {
        if (done) queue_->async([this, done = std::move(done)] { done(state_.load()); });
        return;
    }
    state_.store(State::Starting);
    queue_->async([this, done = std::move(done)] {
        open();
        if (done) done(state_.load());
    });
}

void PortalKeyboard::probe(std::function<void(State)> done) {
    queue_->async([this, done = std::move(done)] {
        std::uint32_t version = 0;
        bool timedOut = false;
        if (state_.load() == State::NotStarted) {
            if (auto why = whyNotOffered(version, timedOut); why && timedOut) {
                portalKeyboardLog().info("the desktop portal did not answer in time (%s); it is asked again "
                                         "when typing is needed",
                                         why->c_str());
            } else if (why) {
                portalKeyboardLog().info("no remote desktop keyboard: %s", why->c_str());
                State expected = State::NotStarted;
                state_.compare_exchange_strong(expected, State::Unavailable);
            }
        }
        if (done) done(state_.load());
    });
}

std::optional<std::string> PortalKeyboard::whyNotOffered(std::uint32_t& version, bool& timedOut) {
    timedOut = false;
    portal::Connection& bus = session_->connection;
    if (auto connected =
            bus.connect(options_.busAddress, options_.portalService, options_.callTimeoutMicroseconds);
        !connected)
        return connected.error();
    auto versionRead = bus.property(kRemoteDesktop, "version");
    auto devicesRead = versionRead ? bus.property(kRemoteDesktop, "AvailableDeviceTypes") : versionRead;
    if (!devicesRead && bus.lastReadTimedOut()) {
        timedOut = true;
        return devicesRead.error();
    }
    if (!devicesRead) return "the desktop portal has no remote desktop (" + devicesRead.error() + ")";
    version = versionRead.value();
    if (!(devicesRead.value() & kKeyboardDevice))
        return std::string("the remote desktop portal offers no keyboard");
    return std::nullopt;
}

void PortalKeyboard::open() {
    Session& s = *session_;
    s.close();
    auto unavailable = [this](const std::string& why) {
        portalKeyboardLog().info("no remote desktop keyboard: %s", why.c_str());
        session_->close();
        state_.store(State::Unavailable);
    };
    portal::Connection& bus = s.connection;
    std::uint32_t version = 0;
    bool timedOut = false;
    if (auto why = whyNotOffered(version, timedOut); why && timedOut) {
        // Not an answer: the next start asks again, and nothing tells the user typing is impossible here.
        portalKeyboardLog().info("the desktop portal did not answer in time (%s); not started", why->c_str());
        state_.store(State::NotStarted);
        return;
    } else if (why) {
        return unavailable(*why);
    }

    auto created =
        bus.request(kRemoteDesktop, "CreateSession", [](sd_bus_message* m, const std::string& token) {
            return portal::appendOptions(m, {{"handle_token", token}, {"session_handle_token", token}});
        });
    if (!created) return unavailable(created.error());
    if (created.value().code != 0) return unavailable("the portal would not create a session");
    // Older portals hand the session's path over as a string.
    auto handle = entry<std::string>(created.value().results, "session_handle");
    if (!handle || handle->empty()) return unavailable("the portal named no session");
    s.handle = *handle;
    sd_bus_match_signal(bus.bus(), &s.closedSlot, bus.service().c_str(), s.handle.c_str(),
                        portal::kSessionInterface, "Closed", onSessionClosed, &state_);

    // Remembered consent needs version 2 of the interface.
    const bool persistent = version >= 2;
    const auto storedToken = persistent ? settings_.stringValue(kRestoreTokenKey) : std::nullopt;
    auto selected =
        bus.request(kRemoteDesktop, "SelectDevices", [&](sd_bus_message* m, const std::string& token) {
            portal::OptionList options{{"handle_token", token}, {"types", kKeyboardDevice}};
            if (persistent) options.emplace_back("persist_mode", portal::kPersistUntilRevoked);
            if (storedToken && !storedToken->empty()) options.emplace_back("restore_token", *storedToken);
            int r = sd_bus_message_append(m, "o", s.handle.c_str());
            return r < 0 ? r : portal::appendOptions(m, options);
        });
    if (!selected) return unavailable(selected.error());
    if (selected.value().code != 0) return unavailable("the portal would not offer the keyboard");

    auto started = bus.request(kRemoteDesktop, "Start", [&](sd_bus_message* m, const std::string& token) {
        int r = sd_bus_message_append(m, "os", s.handle.c_str(), "");
        return r < 0 ? r : portal::appendOptions(m, {{"handle_token", token}});
    });
    if (!started) return unavailable(started.error());
    // A token is good for one start: the one just sent is spent whatever the answer.
    if (storedToken) settings_.remove(kRestoreTokenKey);
    const portal::Response& answer = started.value();
    if (answer.code == 1 ||
        (answer.code == 0 &&
         !(entry<std::uint32_t>(answer.results, "devices").value_or(0) & kKeyboardDevice))) {
        portalKeyboardLog().info("the user did not allow the remote desktop keyboard");
        s.close();
        state_.store(State::Refused);
        return;
    }
    if (answer.code != 0) return unavailable("the portal could not start the session");
    if (auto next = entry<std::string>(answer.results, "restore_token"); next && !next->empty())
        settings_.set(kRestoreTokenKey, *next);
    // Closed while starting: the signal was handled during the wait.
    State expected = State::Starting;
    if (state_.compare_exchange_strong(expected, State::Ready))
        portalKeyboardLog().info("remote desktop keyboard ready (portal version %u%s)", version,
                                 storedToken ? ", consent restored" : "");
}

namespace {

// Sends `events` in order to the session's keyboard; on a refusal lets go of what is still down (as well
// as the portal still takes it) and tells why. `down` holds the keys pressed and not yet released, before
// and after.
Result<void, std::string> sendKeyEvents(portal::Connection& connection, const std::string& handle,
                                        std::span<const PortalKeyEvent> events,
                                        std::vector<PortalKeyEvent>& down) {
    auto send = [&](const PortalKeyEvent& event, sd_bus_error* error) {
        const char* method =
            event.kind == PortalKeyEvent::Kind::Keycode ? "NotifyKeyboardKeycode" : "NotifyKeyboardKeysym";
        return sd_bus_call_method(connection.bus(), connection.service().c_str(), portal::kPortalPath,
                                  kRemoteDesktop, method, error, nullptr, "oa{sv}iu", handle.c_str(), 0,
                                  event.code, event.pressed ? 1u : 0u);
    };
    for (const auto& event : events) {
        sd_bus_error error{};
        const int r = send(event, &error);
        const std::string problem = r < 0 ? errorText(error, r) : std::string();
        sd_bus_error_free(&error);
        if (r < 0) {
            for (auto it = down.rbegin(); it != down.rend(); ++it) {
                PortalKeyEvent release = *it;
                release.pressed = false;
                send(release, nullptr);
            }
            down.clear();
            return fail("the remote desktop portal refused a key: " + problem);
        }
        if (event.pressed)
            down.push_back(event);
        else
            std::erase(down, PortalKeyEvent{event.kind, event.code, true});
    }
    return {};
}

} // namespace

Result<void, std::string> PortalKeyboard::post(const KeyChord& chord, int count) {
    if (count < 1) return {};
    if (!isReady()) return fail(std::string("the remote desktop session is ") + describe(state()));
    LayoutKey inLayout;
    if (chord.key == InjectedKey::Character && options_.layoutKey)
        inLayout = options_.layoutKey(chord.character);
    if (inLayout.where == LayoutKey::Where::Nowhere) {
        if (chord == KeyChord::paste()) {
            portalKeyboardLog().info("no key of the keyboard layout types \"v\": pasting with Shift+Insert");
            return post(KeyChord::primarySelectionPaste(), count);
        }
        return fail(std::string(kNoKeyInLayoutFailure) + "that character in the current keyboard layout");
    }
    auto events =
        std::make_shared<const std::vector<PortalKeyEvent>>(portalKeyEvents(chord, count, inLayout));
    if (events->empty()) return fail(std::string("the key cannot be named to the remote desktop portal"));
    // The events open with the modifiers' presses and close with their releases.
    const std::size_t held = static_cast<std::size_t>(std::popcount(
        chord.modifiers & (KeyChord::kControl | KeyChord::kAlt | KeyChord::kSuper | KeyChord::kShift)));
    auto down = std::make_shared<std::vector<PortalKeyEvent>>();
    Result<void, std::string> outcome = fail(std::string("the remote desktop worker has stopped"));
    std::uint64_t number = 0;
    queue_->sync([&] {
        Session& s = *session_;
        s.connection.drain();
        if (state_.load() != State::Ready || s.handle.empty()) {
            outcome = fail(std::string("the remote desktop session is ") + describe(state_.load()));
            return;
        }
        const std::span<const PortalKeyEvent> all(*events);
        outcome = sendKeyEvents(s.connection, s.handle, all.first(held), *down);
        // A desktop's input method takes key events in turn, asynchronously, while the compositor applies
        // a modifier at once: the key goes after the modifier has had time to be taken as well.
        if (outcome && held > 0) std::this_thread::sleep_for(options_.modifierSettle);
        if (outcome)
            outcome = sendKeyEvents(s.connection, s.handle, all.subspan(held, all.size() - 2 * held), *down);
        if (outcome && held > 0) {
            std::lock_guard lock(releaseMutex_);
            number = ++chordsHeld_;
        }
    });
    if (!outcome || held == 0) return outcome;
    // The modifiers go up only once the key has had time to pass the input method with them still down
    // (let go at once, the application sees the bare letter), or once the application has shown that it
    // acted on the chord. That wait is the worker's, not the caller's.
    queue_->async([this, events, down, held, number] {
        const auto waitStarted = std::chrono::steady_clock::now();
        bool taken = false;
        {
            std::unique_lock lock(releaseMutex_);
            releaseWake_.wait_for(lock, options_.releaseSettle,
                                  [&] { return chordsTaken_ >= number || quitting_; });
            taken = chordsTaken_ >= number;
        }
        Session& s = *session_;
        s.connection.drain();
        if (s.handle.empty()) return;
        const std::span<const PortalKeyEvent> all(*events);
        if (auto released = sendKeyEvents(s.connection, s.handle, all.last(held), *down); !released) {
            portalKeyboardLog().warning("the modifiers of a chord could not be let go: %s",
                                        released.error().c_str());
        } else if (taken) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - waitStarted);
            portalKeyboardLog().info("the application took the chord: its modifiers went up after %lld ms",
                                     static_cast<long long>(waited.count()));
        }
    });
    return outcome;
}

void PortalKeyboard::lastChordTaken() {
    {
        std::lock_guard lock(releaseMutex_);
        if (chordsTaken_ == chordsHeld_) return;
        chordsTaken_ = chordsHeld_;
    }
    releaseWake_.notify_all();
}

Result<std::set<std::uint16_t>, std::string> PortalKeyboard::pressedKeyCodes() {
    return fail(std::string("the remote desktop portal does not tell which keys are held"));
}

} // namespace talvora
