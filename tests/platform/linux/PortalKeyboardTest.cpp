#include "platform/linux/PortalKeyboard.h"

#include "foundation/SettingsStore.h"
#include "platform/linux/TestPortalBus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using PortalEvent = PortalKeyEvent;
using EventKind = PortalKeyEvent::Kind;
using testing::portalbus::kPortalPath;

// A remote-desktop portal on the test session bus, under a name of its own: it answers every request at
// once (as a portal does once the user has decided) and records what it was asked.
class TestPortal {
public:
    // What it does and answers; set before the client starts.
    std::atomic<std::uint32_t> version{2};
    std::atomic<std::uint32_t> deviceTypes{7};
    std::atomic<std::uint32_t> startResponse{0}; // 1: the user cancelled the dialog
    std::atomic<std::uint32_t> grantedDevices{1};
    std::atomic<bool> closeOnNextKey{false};
    std::atomic<bool> leaveStartUnanswered{false}; // as while the user has not decided yet
    // Property reads answered this late, as by a portal on a desktop busy starting up.
    std::atomic<int> propertyDelayMs{0};
    std::atomic<int> propertiesAnswered{0};
    std::promise<void> startCalled;

    struct Selection {
        std::optional<std::uint32_t> types, persistMode;
        std::optional<std::string> restoreToken;
    };

    std::mutex mutex;
    int sessionsCreated = 0;
    std::vector<std::string> sessionHandles;
    std::vector<Selection> selections;
    std::vector<PortalEvent> keys;
    std::vector<std::chrono::steady_clock::time_point> keyTimes;
    std::vector<std::string> keySessions;

    // Waits (bounded, for a broken test) until `count` key events arrived: a chord's modifiers are let go
    // a moment after the post.
    bool waitForKeys(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (keys.size() >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static std::unique_ptr<TestPortal> start(std::string& whyNot) {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address) {
            whyNot = "no session bus (run under tests/support/headless-services.sh)";
            return nullptr;
        }
        auto portal = std::unique_ptr<TestPortal>(new TestPortal);
        static std::atomic<int> counter{0};
        portal->name_ =
            "org.talvora.test.Portal.p" + std::to_string(getpid()) + "n" + std::to_string(++counter);
        int r = portal->served_.connect(address);
        if (r >= 0)
            r = sd_bus_add_object_vtable(portal->served_.bus(), nullptr, kPortalPath,
                                         "org.freedesktop.portal.RemoteDesktop", kVtable, portal.get());
        if (r >= 0) r = sd_bus_request_name(portal->served_.bus(), portal->name_.c_str(), 0);
        if (r < 0) {
            whyNot = "cannot serve the test portal on the session bus (error " + std::to_string(-r) + ")";
            return nullptr;
        }
        portal->served_.serve();
        return portal;
    }

    const std::string& name() const { return name_; }

    PortalKeyboard::Options clientOptions() const {
        PortalKeyboard::Options options;
        options.portalService = name_;
        return options;
    }

private:
    TestPortal() = default;

    using Vardict = testing::portalbus::Vardict;
    using Results = std::vector<std::pair<std::string, std::variant<std::string, std::uint32_t>>>;
    static constexpr auto readOptions = testing::portalbus::readOptions;
    template <class T> static std::optional<T> get(const Vardict& dict, const char* key) {
        return testing::portalbus::get<T>(dict, key);
    }

    // Replies with the request's path, then answers on it with these results.
    int answer(sd_bus_message* call, const Vardict& options, std::uint32_t code, const Results& results) {
        return testing::portalbus::answer(served_.bus(), call, options, code, [&](sd_bus_message* signal) {
            int r = 0;
            for (const auto& [key, value] : results) {
                if (r < 0) break;
                if (const auto* text = std::get_if<std::string>(&value))
                    r = sd_bus_message_append(signal, "{sv}", key.c_str(), "s", text->c_str());
                else
                    r = sd_bus_message_append(signal, "{sv}", key.c_str(), "u",
                                              std::get<std::uint32_t>(value));
            }
            return r;
        });
    }

    static int onCreateSession(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestPortal*>(userdata);
        Vardict options;
        if (int r = readOptions(m, options); r < 0) return r;
        const std::string session = "/org/freedesktop/portal/desktop/session/" +
                                    testing::portalbus::senderPart(m) + "/" +
                                    get<std::string>(options, "session_handle_token").value_or("none");
        {
            std::lock_guard lock(self->mutex);
            ++self->sessionsCreated;
            self->sessionHandles.push_back(session);
        }
        // The portal hands the session's path over as a string.
        return self->answer(m, options, 0, {{"session_handle", session}});
    }

    static int onSelectDevices(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestPortal*>(userdata);
        const char* session = nullptr;
        Vardict options;
        int r = sd_bus_message_read(m, "o", &session);
        if (r >= 0) r = readOptions(m, options);
        if (r < 0) return r;
        {
            std::lock_guard lock(self->mutex);
            self->selections.push_back({get<std::uint32_t>(options, "types"),
                                        get<std::uint32_t>(options, "persist_mode"),
                                        get<std::string>(options, "restore_token")});
        }
        return self->answer(m, options, 0, {});
    }

    static int onStart(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestPortal*>(userdata);
        const char* session = nullptr;
        const char* parent = nullptr;
        Vardict options;
        int r = sd_bus_message_read(m, "os", &session, &parent);
        if (r >= 0) r = readOptions(m, options);
        if (r < 0) return r;
        if (self->leaveStartUnanswered.load()) {
            self->startCalled.set_value();
            const std::string path = testing::portalbus::requestPath(m, options);
            return sd_bus_reply_method_return(m, "o", path.c_str());
        }
        if (self->startResponse.load() != 0) return self->answer(m, options, self->startResponse.load(), {});
        Results results{{"devices", self->grantedDevices.load()}};
        bool persistent = false;
        {
            std::lock_guard lock(self->mutex);
            persistent = !self->selections.empty() && self->selections.back().persistMode == 2u;
        }
        if (persistent) results.emplace_back("restore_token", "token-" + std::to_string(++self->tokens_));
        return self->answer(m, options, 0, results);
    }

    static int onKey(sd_bus_message* m, void* userdata, EventKind kind) {
        auto* self = static_cast<TestPortal*>(userdata);
        const char* session = nullptr;
        Vardict options;
        std::int32_t code = 0;
        std::uint32_t state = 0;
        int r = sd_bus_message_read(m, "o", &session);
        if (r >= 0) r = readOptions(m, options);
        if (r >= 0) r = sd_bus_message_read(m, "iu", &code, &state);
        if (r < 0) return r;
        {
            std::lock_guard lock(self->mutex);
            self->keys.push_back({kind, code, state == 1});
            self->keyTimes.push_back(std::chrono::steady_clock::now());
            self->keySessions.push_back(session);
        }
        if (self->closeOnNextKey.exchange(false)) {
            // The desktop ends the session (the user revoked it): the signal goes out before the reply.
            sd_bus_emit_signal(self->served_.bus(), session, "org.freedesktop.portal.Session", "Closed",
                               "a{sv}", 0);
        }
        return sd_bus_reply_method_return(m, "");
    }
    static int onKeycode(sd_bus_message* m, void* userdata, sd_bus_error*) {
        return onKey(m, userdata, EventKind::Keycode);
    }
    static int onKeysym(sd_bus_message* m, void* userdata, sd_bus_error*) {
        return onKey(m, userdata, EventKind::Keysym);
    }

    static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestPortal*>(userdata);
        if (const int delay = self->propertyDelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ++self->propertiesAnswered;
        return sd_bus_message_append(
            reply, "u", std::string(name) == "version" ? self->version.load() : self->deviceTypes.load());
    }

    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AvailableDeviceTypes", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", onCreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SelectDevices", "oa{sv}", "o", onSelectDevices, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Start", "osa{sv}", "o", onStart, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("NotifyKeyboardKeycode", "oa{sv}iu", "", onKeycode, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("NotifyKeyboardKeysym", "oa{sv}iu", "", onKeysym, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    std::string name_;
    int tokens_ = 0;
    // Declared last: its thread stops first.
    testing::portalbus::ServedBus served_;
};

PortalKeyboard::State startAndWait(PortalKeyboard& keyboard) {
    std::promise<PortalKeyboard::State> reached;
    auto answer = reached.get_future();
    keyboard.start([&reached](PortalKeyboard::State state) { reached.set_value(state); });
    // A bound for a broken test, not a pace: the test portal answers at once.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return PortalKeyboard::State::Starting;
    return answer.get();
}

class PortalKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        portal_ = TestPortal::start(whyNot);
        if (!portal_) GTEST_SKIP() << whyNot;
    }
    std::unique_ptr<TestPortal> portal_;
    SettingsStore settings_;
};

TEST_F(PortalKeyboardTest, StartsOnceAndSendsThePasteChordAsKeys) {
    PortalKeyboard keyboard(settings_, portal_->clientOptions());
    EXPECT_FALSE(keyboard.post(KeyChord::paste())); // not started: nothing to send through yet
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    ASSERT_TRUE(keyboard.post(KeyChord::terminalPaste()));
    ASSERT_TRUE(keyboard.post(KeyChord::pressReturn()));
    // Started again (a second start-up path): the open session is kept.
    EXPECT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    ASSERT_TRUE(keyboard.post(KeyChord::selectLeft(), 2));

    ASSERT_TRUE(portal_->waitForKeys(14));
    std::lock_guard lock(portal_->mutex);
    EXPECT_EQ(portal_->sessionsCreated, 1);
    ASSERT_EQ(portal_->selections.size(), 1u);
    EXPECT_EQ(portal_->selections[0].types, 1u); // the keyboard, nothing else
    EXPECT_THAT(
        portal_->keys,
        ElementsAre(
            PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, true},
            PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, true}, PortalEvent{EventKind::Keysym, 'v', true},
            PortalEvent{EventKind::Keysym, 'v', false}, PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, false},
            PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, false},
            PortalEvent{EventKind::Keycode, KEY_ENTER, true},
            PortalEvent{EventKind::Keycode, KEY_ENTER, false},
            PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, true},
            PortalEvent{EventKind::Keycode, KEY_LEFT, true}, PortalEvent{EventKind::Keycode, KEY_LEFT, false},
            PortalEvent{EventKind::Keycode, KEY_LEFT, true}, PortalEvent{EventKind::Keycode, KEY_LEFT, false},
            PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, false}));
    for (const auto& session : portal_->keySessions) EXPECT_EQ(session, portal_->sessionHandles.at(0));
}

// An input method between the compositor and the application takes key events in turn while the
// compositor applies modifiers at once: the key goes only after its modifiers had time to be taken, and
// they go up only after the key had time to get through with them down. The caller does not wait for the
// release; a chord posted next goes after it.
TEST_F(PortalKeyboardTest, AChordsKeyWaitsForItsModifiersAndTheyWaitForTheKey) {
    auto options = portal_->clientOptions();
    options.modifierSettle = std::chrono::milliseconds(60);
    options.releaseSettle = std::chrono::milliseconds(300);
    PortalKeyboard keyboard(settings_, options);
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    const auto posted = std::chrono::steady_clock::now();
    ASSERT_TRUE(keyboard.post(KeyChord::paste()));
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(keyboard.post(KeyChord::pressReturn()));
    ASSERT_TRUE(portal_->waitForKeys(6));

    std::lock_guard lock(portal_->mutex);
    EXPECT_THAT(portal_->keys, ElementsAre(PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, true},
                                           PortalEvent{EventKind::Keysym, 'v', true},
                                           PortalEvent{EventKind::Keysym, 'v', false},
                                           PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, false},
                                           PortalEvent{EventKind::Keycode, KEY_ENTER, true},
                                           PortalEvent{EventKind::Keycode, KEY_ENTER, false}));
    const auto& at = portal_->keyTimes;
    EXPECT_GE(at[1] - at[0], options.modifierSettle);
    EXPECT_GE(at[3] - at[2], options.releaseSettle);
    // The caller had the answer before the release went out.
    EXPECT_LT(returned, at[3]);
    EXPECT_GE(at[3] - posted, options.modifierSettle + options.releaseSettle);
}

// Once the application has acted on a chord (it read the clipboard after Control+V), its modifiers go up
// at once instead of staying down on the user's seat, where a key the user presses would join them. A
// chord posted after that keeps its own wait until it is taken in turn.
TEST_F(PortalKeyboardTest, AChordsModifiersGoUpAsSoonAsTheApplicationTookItAndNotBefore) {
    auto options = portal_->clientOptions();
    options.modifierSettle = std::chrono::milliseconds(0);
    options.releaseSettle = std::chrono::seconds(30);
    PortalKeyboard keyboard(settings_, options);
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    keyboard.lastChordTaken(); // nothing waits yet: a no-op, and no credit for the chords to come

    ASSERT_TRUE(keyboard.post(KeyChord::paste()));
    ASSERT_TRUE(portal_->waitForKeys(3));
    EXPECT_FALSE(portal_->waitForKeys(4, std::chrono::milliseconds(300))) << "not taken yet: Control stays";
    keyboard.lastChordTaken();
    ASSERT_TRUE(portal_->waitForKeys(4));

    ASSERT_TRUE(keyboard.post(KeyChord::terminalPaste()));
    ASSERT_TRUE(portal_->waitForKeys(8));
    EXPECT_FALSE(portal_->waitForKeys(9, std::chrono::milliseconds(300)))
        << "the earlier chord's taking does not cut this one's wait";
    keyboard.lastChordTaken();
    ASSERT_TRUE(portal_->waitForKeys(10));

    std::lock_guard lock(portal_->mutex);
    EXPECT_THAT(
        portal_->keys,
        ElementsAre(
            PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, true}, PortalEvent{EventKind::Keysym, 'v', true},
            PortalEvent{EventKind::Keysym, 'v', false}, PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, false},
            PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, true},
            PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, true}, PortalEvent{EventKind::Keysym, 'v', true},
            PortalEvent{EventKind::Keysym, 'v', false}, PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, false},
            PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, false}));
    const auto& at = portal_->keyTimes;
    EXPECT_LT(at[3] - at[2], options.releaseSettle);
    EXPECT_LT(at[9] - at[7], options.releaseSettle);
}

TEST_F(PortalKeyboardTest, TheConsentTokenIsKeptAndSpentOnTheNextStart) {
    {
        PortalKeyboard first(settings_, portal_->clientOptions());
        ASSERT_EQ(startAndWait(first), PortalKeyboard::State::Ready);
    }
    EXPECT_EQ(settings_.stringValue(PortalKeyboard::kRestoreTokenKey), "token-1");
    {
        PortalKeyboard second(settings_, portal_->clientOptions());
        ASSERT_EQ(startAndWait(second), PortalKeyboard::State::Ready);
    }
    EXPECT_EQ(settings_.stringValue(PortalKeyboard::kRestoreTokenKey), "token-2");
    std::lock_guard lock(portal_->mutex);
    ASSERT_EQ(portal_->selections.size(), 2u);
    EXPECT_EQ(portal_->selections[0].persistMode, 2u);
    EXPECT_EQ(portal_->selections[0].restoreToken, std::nullopt);
    EXPECT_EQ(portal_->selections[1].persistMode, 2u);
    EXPECT_EQ(portal_->selections[1].restoreToken, "token-1");
}

// A start or probe against a portal that one case changes: its name, the change, the state it leads to.
struct PortalCase {
    const char* name;
    std::function<void(TestPortal&, PortalKeyboard::Options&)> setUp;
    PortalKeyboard::State expected;
};

PortalCase noPortalOnTheBus() {
    return {"no portal on the bus",
            [](TestPortal& p, PortalKeyboard::Options& o) { o.portalService = p.name() + ".missing"; },
            PortalKeyboard::State::Unavailable};
}

TEST_F(PortalKeyboardTest, WithoutConsentOrPortalTheKeyboardIsUnavailableAndSendsNothing) {
    using Case = PortalCase;
    const Case cases[] = {
        {"the user cancels the dialog", [](TestPortal& p, auto&) { p.startResponse = 1; },
         PortalKeyboard::State::Refused},
        {"the user allows the pointer only", [](TestPortal& p, auto&) { p.grantedDevices = 2; },
         PortalKeyboard::State::Refused},
        {"the portal fails the start", [](TestPortal& p, auto&) { p.startResponse = 2; },
         PortalKeyboard::State::Unavailable},
        {"the portal has no keyboard", [](TestPortal& p, auto&) { p.deviceTypes = 2; },
         PortalKeyboard::State::Unavailable},
        noPortalOnTheBus(),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whyNot;
        auto portal = TestPortal::start(whyNot);
        ASSERT_TRUE(portal) << whyNot;
        SettingsStore settings;
        settings.set(PortalKeyboard::kRestoreTokenKey, std::string("token-stale"));
        auto options = portal->clientOptions();
        c.setUp(*portal, options);
        PortalKeyboard keyboard(settings, options);
        EXPECT_EQ(startAndWait(keyboard), c.expected);
        EXPECT_FALSE(keyboard.isReady());
        auto posted = keyboard.post(KeyChord::paste());
        ASSERT_FALSE(posted);
        EXPECT_THAT(posted.error(), ::testing::HasSubstr(PortalKeyboard::describe(c.expected)));
        std::lock_guard lock(portal->mutex);
        EXPECT_TRUE(portal->keys.empty());
        // A refused start spent the old token: it is not offered again.
        if (c.expected == PortalKeyboard::State::Refused) {
            EXPECT_EQ(settings.stringValue(PortalKeyboard::kRestoreTokenKey), std::nullopt);
        }
    }
}

// Read at every launch: whether the desktop offers the keyboard at all, without a session or a dialog.
TEST_F(PortalKeyboardTest, AProbeTellsWhetherTheDesktopOffersTheKeyboardWithoutOpeningASession) {
    const auto probed = [](PortalKeyboard& keyboard) {
        std::promise<PortalKeyboard::State> reached;
        auto answer = reached.get_future();
        keyboard.probe([&reached](PortalKeyboard::State state) { reached.set_value(state); });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return PortalKeyboard::State::Starting;
        return answer.get();
    };
    using Case = PortalCase;
    const Case cases[] = {
        {"a portal with a keyboard", [](TestPortal&, auto&) {}, PortalKeyboard::State::NotStarted},
        {"a portal with a pointer only", [](TestPortal& p, auto&) { p.deviceTypes = 2; },
         PortalKeyboard::State::Unavailable},
        noPortalOnTheBus(),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whyNot;
        auto portal = TestPortal::start(whyNot);
        ASSERT_TRUE(portal) << whyNot;
        SettingsStore settings;
        auto options = portal->clientOptions();
        c.setUp(*portal, options);
        PortalKeyboard keyboard(settings, options);
        EXPECT_EQ(probed(keyboard), c.expected);
        std::lock_guard lock(portal->mutex);
        EXPECT_EQ(portal->sessionsCreated, 0);
    }
    // A keyboard already started is left as it is.
    PortalKeyboard keyboard(settings_, portal_->clientOptions());
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    portal_->deviceTypes = 2;
    EXPECT_EQ(probed(keyboard), PortalKeyboard::State::Ready);
    EXPECT_TRUE(keyboard.post(KeyChord::pressReturn()));
}

// A portal that answers too late, once, under load, has said nothing about what it offers: neither the
// probe nor a start stores the keyboard as unavailable, and the next start opens it.
TEST_F(PortalKeyboardTest, APortalThatAnswersTooLateIsAskedAgainNotTakenAsAbsent) {
    auto options = portal_->clientOptions();
    options.callTimeoutMicroseconds = 150'000;
    PortalKeyboard keyboard(settings_, options);
    portal_->propertyDelayMs = 600;
    std::promise<PortalKeyboard::State> probedState;
    keyboard.probe([&probedState](PortalKeyboard::State state) { probedState.set_value(state); });
    auto probed = probedState.get_future();
    ASSERT_EQ(probed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(probed.get(), PortalKeyboard::State::NotStarted);

    EXPECT_EQ(startAndWait(keyboard), PortalKeyboard::State::NotStarted);
    auto posted = keyboard.post(KeyChord::paste());
    ASSERT_FALSE(posted);
    EXPECT_THAT(posted.error(), ::testing::HasSubstr("not started"));

    // Once the late answers are out of the way, the portal answers at once again.
    portal_->propertyDelayMs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (portal_->propertiesAnswered.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    EXPECT_TRUE(keyboard.post(KeyChord::pressReturn()));
}

TEST_F(PortalKeyboardTest, APortalThatLeavesTheBusWhileTheUserDecidesLeavesTheKeyboardUnavailable) {
    portal_->leaveStartUnanswered = true;
    auto startCalled = portal_->startCalled.get_future();
    PortalKeyboard keyboard(settings_, portal_->clientOptions());
    std::promise<PortalKeyboard::State> reached;
    auto answer = reached.get_future();
    keyboard.start([&reached](PortalKeyboard::State state) { reached.set_value(state); });
    ASSERT_EQ(startCalled.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(keyboard.state(), PortalKeyboard::State::Starting);
    EXPECT_FALSE(keyboard.post(KeyChord::paste())); // never waits for the dialog
    portal_.reset();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answer.get(), PortalKeyboard::State::Unavailable);
}

TEST_F(PortalKeyboardTest, QuittingWhileTheUserDecidesDoesNotWaitForTheAnswer) {
    portal_->leaveStartUnanswered = true;
    auto startCalled = portal_->startCalled.get_future();
    auto keyboard = std::make_unique<PortalKeyboard>(settings_, portal_->clientOptions());
    keyboard->start();
    ASSERT_EQ(startCalled.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    keyboard.reset(); // returns: the start gives up
    SUCCEED();
}

TEST_F(PortalKeyboardTest, AnOlderPortalIsAskedWithoutRememberedConsent) {
    portal_->version = 1;
    settings_.set(PortalKeyboard::kRestoreTokenKey, std::string("token-from-elsewhere"));
    PortalKeyboard keyboard(settings_, portal_->clientOptions());
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    std::lock_guard lock(portal_->mutex);
    ASSERT_EQ(portal_->selections.size(), 1u);
    EXPECT_EQ(portal_->selections[0].persistMode, std::nullopt);
    EXPECT_EQ(portal_->selections[0].restoreToken, std::nullopt);
}

TEST_F(PortalKeyboardTest, ASessionTheDesktopClosedSendsNoMoreKeys) {
    PortalKeyboard keyboard(settings_, portal_->clientOptions());
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    portal_->closeOnNextKey = true;
    ASSERT_TRUE(keyboard.post(KeyChord::pressReturn()));
    auto posted = keyboard.post(KeyChord::paste());
    ASSERT_FALSE(posted);
    EXPECT_EQ(keyboard.state(), PortalKeyboard::State::Closed);
    std::lock_guard lock(portal_->mutex);
    EXPECT_EQ(portal_->keys.size(), 2u); // the Return only
}

TEST(PortalKeyEventsTest, CharactersGoBySymbolOtherKeysByCode) {
    EXPECT_THAT(portalKeyEvents(KeyChord::primarySelectionPaste(), 1),
                ElementsAre(PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, true},
                            PortalEvent{EventKind::Keycode, KEY_INSERT, true},
                            PortalEvent{EventKind::Keycode, KEY_INSERT, false},
                            PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, false}));
    // Beyond Latin-1, symbols are the code point in the Unicode range.
    EXPECT_THAT(portalKeyEvents({InjectedKey::Character, U'\u0436', 0}, 1),
                ElementsAre(PortalEvent{EventKind::Keysym, 0x01000436, true},
                            PortalEvent{EventKind::Keysym, 0x01000436, false}));
    EXPECT_TRUE(portalKeyEvents({InjectedKey::Character, 0, KeyChord::kControl}, 1).empty());
    EXPECT_TRUE(portalKeyEvents(KeyChord::paste(), 0).empty());
}

// The compositor looks a symbol up in the active group only: "v" the layout has in another group goes by
// its key, and where no key types it, nothing is sent and the paste fails instead of pressing Control alone.
TEST(PortalKeyEventsTest, ACharacterGoesBySymbolByItsKeyInAnotherGroupAndNotAtAllWhereTheLayoutLacksIt) {
    using Where = LayoutKey::Where;
    const PortalEvent ctrl{EventKind::Keycode, KEY_LEFTCTRL, true},
        ctrlUp{EventKind::Keycode, KEY_LEFTCTRL, false};
    const struct {
        const char* name;
        LayoutKey inLayout;
        std::vector<PortalEvent> events;
    } cases[] = {
        {"layout unknown",
         {},
         {ctrl, {EventKind::Keysym, 'v', true}, {EventKind::Keysym, 'v', false}, ctrlUp}},
        {"in the active group",
         {Where::ActiveGroup, KEY_DOT},
         {ctrl, {EventKind::Keysym, 'v', true}, {EventKind::Keysym, 'v', false}, ctrlUp}},
        {"only in another group",
         {Where::OtherGroup, KEY_V},
         {ctrl, {EventKind::Keycode, KEY_V, true}, {EventKind::Keycode, KEY_V, false}, ctrlUp}},
        {"nowhere", {Where::Nowhere, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(portalKeyEvents(KeyChord::paste(), 1, c.inLayout), ElementsAreArray(c.events));
    }
}

// Where no key of the layout types "v" (a Russian or Hebrew layout alone), the paste goes as Shift+Insert,
// which GTK and Qt fields take as paste; a chord that has no such stand-in (a terminal's Control+Shift+V)
// fails with the layout named as the cause, and sends nothing.
TEST_F(PortalKeyboardTest, WhereTheLayoutHasNoVThePasteIsShiftInsertAndOtherChordsFail) {
    auto options = portal_->clientOptions();
    LayoutKey::Where where = LayoutKey::Where::Nowhere;
    options.layoutKey = [&where](char32_t) { return LayoutKey{where, KEY_V}; };
    PortalKeyboard keyboard(settings_, options);
    ASSERT_EQ(startAndWait(keyboard), PortalKeyboard::State::Ready);
    auto terminal = keyboard.post(KeyChord::terminalPaste());
    ASSERT_FALSE(terminal);
    EXPECT_TRUE(terminal.error().starts_with(kNoKeyInLayoutFailure)) << terminal.error();
    EXPECT_TRUE(keyboard.post(KeyChord::paste()));
    EXPECT_TRUE(keyboard.post(KeyChord::pressReturn())); // named keys do not depend on the layout
    where = LayoutKey::Where::OtherGroup;
    EXPECT_TRUE(keyboard.post(KeyChord::paste()));
    ASSERT_TRUE(portal_->waitForKeys(10));
    std::lock_guard lock(portal_->mutex);
    EXPECT_THAT(portal_->keys, ElementsAre(PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, true},
                                           PortalEvent{EventKind::Keycode, KEY_INSERT, true},
                                           PortalEvent{EventKind::Keycode, KEY_INSERT, false},
                                           PortalEvent{EventKind::Keycode, KEY_LEFTSHIFT, false},
                                           PortalEvent{EventKind::Keycode, KEY_ENTER, true},
                                           PortalEvent{EventKind::Keycode, KEY_ENTER, false},
                                           PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, true},
                                           PortalEvent{EventKind::Keycode, KEY_V, true},
                                           PortalEvent{EventKind::Keycode, KEY_V, false},
                                           PortalEvent{EventKind::Keycode, KEY_LEFTCTRL, false}));
}

} // namespace
} // namespace talvora
