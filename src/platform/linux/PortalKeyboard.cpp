#include "platform/linux/PortalKeyboard.h"

#include "foundation/Log.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"

#include <systemd/sd-bus.h>

#include <linux/input-event-codes.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <variant>

namespace talvora {

namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr std::uint32_t kKeyboardDevice = 1;
// Consent that lasts until the user takes it back in the desktop's settings.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// How often a wait for the portal's answer looks whether the application is quitting.
constexpr std::uint64_t kWaitSliceMicroseconds = 200'000;

const Logger& log() {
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

using OptionValue = std::variant<std::string, std::uint32_t, bool>;
using Vardict = std::map<std::string, OptionValue>;

// The entries of an a{sv} whose values are strings, object paths, unsigned numbers or booleans; others
// are skipped.
bool readVardict(sd_bus_message* message, Vardict& out) {
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return false;
    int r = 0;
    while ((r = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0) return false;
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(message, &type, &contents) < 0 || !contents) return false;
        const std::string inner = contents;
        if (inner == "s" || inner == "o") {
            const char* text = nullptr;
            if (sd_bus_message_read(message, "v", inner.c_str(), &text) < 0) return false;
            out[key] = std::string(text ? text : "");
        } else if (inner == "u") {
            std::uint32_t number = 0;
            if (sd_bus_message_read(message, "v", "u", &number) < 0) return false;
            out[key] = number;
        } else if (inner == "b") {
            int flag = 0;
            if (sd_bus_message_read(message, "v", "b", &flag) < 0) return false;
            out[key] = flag != 0;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return false;
        }
        if (sd_bus_message_exit_container(message) < 0) return false;
    }
    return r >= 0 && sd_bus_message_exit_container(message) >= 0;
}

template <class T> std::optional<T> entry(const Vardict& dict, const std::string& key) {
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
}

int appendOptions(sd_bus_message* message, const std::vector<std::pair<std::string, OptionValue>>& options) {
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& [key, value] : options) {
        if (r < 0) return r;
        if (const auto* text = std::get_if<std::string>(&value))
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "s", text->c_str());
        else if (const auto* number = std::get_if<std::uint32_t>(&value))
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "u", *number);
        else
            r = sd_bus_message_append(message, "{sv}", key.c_str(), "b", std::get<bool>(value) ? 1 : 0);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(message);
}

std::string errorText(const sd_bus_error& error, int r) {
    if (error.message) return error.message;
    if (error.name) return error.name;
    return std::string("error ") + std::to_string(-r);
}

struct Response {
    bool arrived = false;
    std::uint32_t code = 2;
    Vardict results;
};

// The portal left the bus while a request was open (it crashed or the session is ending): no answer
// will come.
int onPortalGone(sd_bus_message* message, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || (newOwner && *newOwner)) return 0;
    auto* response = static_cast<Response*>(userdata);
    response->code = 2;
    response->arrived = true;
    return 0;
}

int onResponse(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* response = static_cast<Response*>(userdata);
    std::uint32_t code = 2;
    if (sd_bus_message_read(message, "u", &code) < 0 || !readVardict(message, response->results)) code = 2;
    response->code = code;
    response->arrived = true;
    return 0;
}

} // namespace

std::vector<PortalKeyEvent> portalKeyEvents(const KeyChord& chord, int count) {
    std::vector<PortalKeyEvent> events;
    if (count < 1) return events;
    PortalKeyEvent key;
    if (chord.key == InjectedKey::Character) {
        if (chord.character == 0) return events;
        // Latin-1 symbols are the code points themselves; the rest of Unicode has its own range.
        key = {PortalKeyEvent::Kind::Keysym,
               static_cast<int>(chord.character < 0x100 ? chord.character : (0x01000000 | chord.character))};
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

// The bus connection and the portal session; touched on the worker only, except `stopping`.
struct PortalKeyboard::Session {
    sd_bus* bus = nullptr;
    sd_bus_slot* closedSlot = nullptr;
    std::string handle;
    std::string service;
    unsigned nextToken = 0;
    std::atomic<bool> stopping{false};
    std::atomic<State>* state = nullptr;

    ~Session() {
        close();
        if (bus) sd_bus_flush_close_unref(bus);
    }

    void close() {
        if (closedSlot) closedSlot = sd_bus_slot_unref(closedSlot);
        if (bus && !handle.empty())
            sd_bus_call_method(bus, service.c_str(), handle.c_str(), "org.freedesktop.portal.Session", "Close",
                               nullptr, nullptr, "");
        handle.clear();
    }

    Result<void, std::string> connect(const Options& options) {
        if (bus && sd_bus_is_open(bus) > 0) return {};
        if (bus) bus = sd_bus_flush_close_unref(bus);
        std::string address = options.busAddress;
        if (address.empty()) {
            const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            if (env) address = env;
        }
        if (address.empty()) return fail(std::string("no session bus"));
        sd_bus* opened = nullptr;
        if (sd_bus_new(&opened) < 0) return fail(std::string("no memory for a bus connection"));
        int r = sd_bus_set_address(opened, address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(opened, 1);
        if (r >= 0) r = sd_bus_start(opened);
        if (r < 0) {
            sd_bus_unref(opened);
            return fail("cannot connect to the session bus (error " + std::to_string(-r) + ")");
        }
        sd_bus_set_method_call_timeout(opened, options.callTimeoutMicroseconds);
        bus = opened;
        service = options.portalService;
        return {};
    }

    // Where the portal puts the Request object for `token`: our unique name without its colon, dots as
    // underscores.
    std::string requestPath(const std::string& token) const {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus, &unique);
        std::string sender = unique ? unique : "";
        if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.') c = '_';
        return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    }

    // Calls a method of the portal that answers through a Request object and waits for its Response.
    // `build` appends the arguments; it is given the handle token to put into the options.
    Result<Response, std::string> request(const char* method,
                                          const std::function<int(sd_bus_message*, const std::string&)>& build) {
        const std::string token = "talvora" + std::to_string(++nextToken);
        Response response;
        // Subscribed before the call, so an answer that comes at once is not missed.
        sd_bus_slot* slot = nullptr;
        int r = sd_bus_match_signal(bus, &slot, service.c_str(), requestPath(token).c_str(),
                                    "org.freedesktop.portal.Request", "Response", onResponse, &response);
        if (r < 0) return fail("cannot listen for the portal's answer (error " + std::to_string(-r) + ")");
        struct SlotGuard {
            sd_bus_slot*& slot;
            ~SlotGuard() { sd_bus_slot_unref(slot); }
        } guard{slot};
        sd_bus_slot* goneSlot = nullptr;
        const std::string goneRule = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                     service + "'";
        r = sd_bus_add_match(bus, &goneSlot, goneRule.c_str(), onPortalGone, &response);
        SlotGuard goneGuard{goneSlot};
        if (r < 0) return fail("cannot watch the portal (error " + std::to_string(-r) + ")");

        sd_bus_message* call = nullptr;
        r = sd_bus_message_new_method_call(bus, &call, service.c_str(), kPortalPath, kRemoteDesktop, method);
        if (r >= 0) r = build(call, token);
        sd_bus_error error{};
        sd_bus_message* reply = nullptr;
        if (r >= 0) r = sd_bus_call(bus, call, 0, &error, &reply);
        sd_bus_message_unref(call);
        const char* handle = nullptr;
        if (r >= 0) r = sd_bus_message_read(reply, "o", &handle);
        std::string problem = r < 0 ? errorText(error, r) : std::string();
        const std::string returned = r >= 0 && handle ? handle : "";
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (r < 0) return fail(std::string(method) + " failed: " + problem);

        // Portals that predate handle tokens pick the path themselves.
        sd_bus_slot* returnedSlot = nullptr;
        if (returned != requestPath(token))
            sd_bus_match_signal(bus, &returnedSlot, service.c_str(), returned.c_str(),
                                "org.freedesktop.portal.Request", "Response", onResponse, &response);
        SlotGuard returnedGuard{returnedSlot};

        while (!response.arrived) {
            if (stopping.load()) return fail(std::string("the application is quitting"));
            r = sd_bus_process(bus, nullptr);
            if (r < 0) return fail("the session bus connection broke (error " + std::to_string(-r) + ")");
            if (r > 0) continue;
            r = sd_bus_wait(bus, kWaitSliceMicroseconds);
            if (r < 0 && r != -EINTR)
                return fail("the session bus connection broke (error " + std::to_string(-r) + ")");
        }
        return response;
    }

    // Handles what arrived since the last look (the desktop closing the session).
    void drain() {
        while (bus && sd_bus_process(bus, nullptr) > 0) {
        }
    }
};

namespace {

int onSessionClosed(sd_bus_message*, void* userdata, sd_bus_error*) {
    auto* state = static_cast<std::atomic<PortalKeyboard::State>*>(userdata);
    state->store(PortalKeyboard::State::Closed);
    log().info("the desktop closed the remote desktop session");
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
    session_->stopping.store(true);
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

void PortalKeyboard::open() {
    Session& s = *session_;
    s.close();
    auto unavailable = [this](const std::string& why) {
        log().info("no remote desktop keyboard: %s", why.c_str());
        session_->close();
        state_.store(State::Unavailable);
    };
    if (auto connected = s.connect(options_); !connected) return unavailable(connected.error());

    std::uint32_t version = 0;
    std::uint32_t devices = 0;
    sd_bus_error error{};
    int r = sd_bus_get_property_trivial(s.bus, s.service.c_str(), kPortalPath, kRemoteDesktop, "version", &error,
                                        'u', &version);
    if (r >= 0)
        r = sd_bus_get_property_trivial(s.bus, s.service.c_str(), kPortalPath, kRemoteDesktop,
                                        "AvailableDeviceTypes", &error, 'u', &devices);
    const std::string problem = r < 0 ? errorText(error, r) : std::string();
    sd_bus_error_free(&error);
    if (r < 0) return unavailable("the desktop portal has no remote desktop (" + problem + ")");
    if (!(devices & kKeyboardDevice)) return unavailable("the remote desktop portal offers no keyboard");

    auto created = s.request("CreateSession", [](sd_bus_message* m, const std::string& token) {
        return appendOptions(m, {{"handle_token", token}, {"session_handle_token", token}});
    });
    if (!created) return unavailable(created.error());
    if (created.value().code != 0) return unavailable("the portal would not create a session");
    // Older portals hand the session's path over as a string.
    auto handle = entry<std::string>(created.value().results, "session_handle");
    if (!handle || handle->empty()) return unavailable("the portal named no session");
    s.handle = *handle;
    sd_bus_match_signal(s.bus, &s.closedSlot, s.service.c_str(), s.handle.c_str(), "org.freedesktop.portal.Session",
                        "Closed", onSessionClosed, &state_);

    // Remembered consent needs version 2 of the interface.
    const bool persistent = version >= 2;
    const auto storedToken = persistent ? settings_.stringValue(kRestoreTokenKey) : std::nullopt;
    auto selected = s.request("SelectDevices", [&](sd_bus_message* m, const std::string& token) {
        std::vector<std::pair<std::string, OptionValue>> options{{"handle_token", token},
                                                                  {"types", kKeyboardDevice}};
        if (persistent) options.emplace_back("persist_mode", kPersistUntilRevoked);
        if (storedToken && !storedToken->empty()) options.emplace_back("restore_token", *storedToken);
        int r = sd_bus_message_append(m, "o", s.handle.c_str());
        return r < 0 ? r : appendOptions(m, options);
    });
    if (!selected) return unavailable(selected.error());
    if (selected.value().code != 0) return unavailable("the portal would not offer the keyboard");

    auto started = s.request("Start", [&](sd_bus_message* m, const std::string& token) {
        int r = sd_bus_message_append(m, "os", s.handle.c_str(), "");
        return r < 0 ? r : appendOptions(m, {{"handle_token", token}});
    });
    if (!started) return unavailable(started.error());
    // A token is good for one start: the one just sent is spent whatever the answer.
    if (storedToken) settings_.remove(kRestoreTokenKey);
    const Response& answer = started.value();
    if (answer.code == 1 || (answer.code == 0 && !(entry<std::uint32_t>(answer.results, "devices").value_or(0) &
                                                    kKeyboardDevice))) {
        log().info("the user did not allow the remote desktop keyboard");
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
        log().info("remote desktop keyboard ready (portal version %u%s)", version,
                   storedToken ? ", consent restored" : "");
}

Result<void, std::string> PortalKeyboard::post(const KeyChord& chord, int count) {
    if (count < 1) return {};
    if (!isReady()) return fail(std::string("the remote desktop session is ") + describe(state()));
    const auto events = portalKeyEvents(chord, count);
    if (events.empty()) return fail(std::string("the key cannot be named to the remote desktop portal"));
    Result<void, std::string> outcome = fail(std::string("the remote desktop worker has stopped"));
    queue_->sync([&] {
        Session& s = *session_;
        s.drain();
        if (state_.load() != State::Ready || s.handle.empty()) {
            outcome = fail(std::string("the remote desktop session is ") + describe(state_.load()));
            return;
        }
        std::vector<PortalKeyEvent> down;
        auto send = [&s](const PortalKeyEvent& event, sd_bus_error* error) {
            const char* method =
                event.kind == PortalKeyEvent::Kind::Keycode ? "NotifyKeyboardKeycode" : "NotifyKeyboardKeysym";
            return sd_bus_call_method(s.bus, s.service.c_str(), kPortalPath, kRemoteDesktop, method, error, nullptr,
                                      "oa{sv}iu", s.handle.c_str(), 0, event.code, event.pressed ? 1u : 0u);
        };
        for (const auto& event : events) {
            sd_bus_error error{};
            const int r = send(event, &error);
            const std::string problem = r < 0 ? errorText(error, r) : std::string();
            sd_bus_error_free(&error);
            if (r < 0) {
                // Nothing stays held down: let go of what was pressed, as well as the portal still takes it.
                for (auto it = down.rbegin(); it != down.rend(); ++it) {
                    PortalKeyEvent release = *it;
                    release.pressed = false;
                    send(release, nullptr);
                }
                outcome = fail("the remote desktop portal refused a key: " + problem);
                return;
            }
            if (event.pressed)
                down.push_back(event);
            else
                std::erase(down, PortalKeyEvent{event.kind, event.code, true});
        }
        outcome = {};
    });
    return outcome;
}

Result<std::set<std::uint16_t>, std::string> PortalKeyboard::pressedKeyCodes() {
    return fail(std::string("the remote desktop portal does not tell which keys are held"));
}

} // namespace talvora
