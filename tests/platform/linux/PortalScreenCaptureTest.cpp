#include "platform/linux/PortalScreenCapture.h"

#include "foundation/SettingsStore.h"
#include "platform/linux/LinuxPermissionService.h"
#include "platform/linux/TestPortalBus.h"
#include "support/PrivateSessionBus.h"

#include "TestPipeWire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

namespace talvora {
namespace {

using testing::portalbus::kPortalPath;
constexpr const char* kSessionPrefix = "/org/freedesktop/portal/desktop/session";

// A screen-cast portal on a bus of the test's own. It answers every request at once (as a portal does once
// the user has decided), hands out a PipeWire connection that leads nowhere, and records what it was asked.
class TestScreenCastPortal {
public:
    // What it offers and answers; set before the client starts.
    std::atomic<std::uint32_t> version{4};
    std::atomic<std::uint32_t> sourceTypes{3};
    std::atomic<std::uint32_t> startResponse{0}; // 1: the user cancelled the dialog
    std::atomic<bool> shareNothing{false};       // a Start answer without streams
    std::atomic<bool> leaveStartUnanswered{false}; // as while a dialog waits for the user
    std::atomic<bool> failProperties{false};       // a portal without the screen-cast interface
    std::promise<void> startCalled;                // kept when the first Start comes
    std::atomic<std::uint32_t> streamNode{42};
    // The PipeWire connection handed over; unset: one that leads nowhere.
    std::function<int()> pipeWireRemote;

    struct Selection {
        std::optional<std::uint32_t> types, persistMode;
        std::optional<bool> multiple;
        std::optional<std::string> restoreToken;
    };

    std::mutex mutex;
    std::vector<std::string> calls;          // method names, in order
    std::vector<std::string> sessions;       // created
    std::vector<std::string> closedSessions; // closed by the client
    std::vector<std::string> closedRequests; // withdrawn by the client
    std::vector<Selection> selections;
    std::vector<std::string> remoteSessions; // sessions OpenPipeWireRemote was asked for
    std::map<std::string, std::string> startRequests; // session -> its Start request's path

    static std::unique_ptr<TestScreenCastPortal> start(const std::string& address, std::string& whyNot) {
        if (address.empty()) {
            whyNot = "dbus-daemon did not start";
            return nullptr;
        }
        auto portal = std::unique_ptr<TestScreenCastPortal>(new TestScreenCastPortal);
        int r = portal->served_.connect(address);
        if (r >= 0)
            r = sd_bus_add_object_vtable(portal->served_.bus(), nullptr, kPortalPath, "org.freedesktop.portal.ScreenCast",
                                         kVtable, portal.get());
        if (r >= 0)
            r = sd_bus_add_fallback_vtable(portal->served_.bus(), nullptr, kSessionPrefix, "org.freedesktop.portal.Session",
                                           kSessionVtable, nullptr, portal.get());
        if (r >= 0)
            r = sd_bus_add_fallback_vtable(portal->served_.bus(), nullptr, "/org/freedesktop/portal/desktop/request",
                                           "org.freedesktop.portal.Request", kRequestVtable, nullptr, portal.get());
        if (r >= 0) r = sd_bus_request_name(portal->served_.bus(), kName, 0);
        if (r < 0) {
            whyNot = "cannot serve the test portal (error " + std::to_string(-r) + ")";
            return nullptr;
        }
        portal->served_.serve();
        return portal;
    }

    PortalScreenCapture::Options clientOptions(const std::string& address) const {
        PortalScreenCapture::Options options;
        options.busAddress = address;
        options.portalService = kName;
        options.restoreWaitMicroseconds = 300'000;
        options.frameTimeoutMicroseconds = 300'000;
        return options;
    }

    // The desktop ends a session (the user stopped the sharing in the desktop's own controls).
    void closeSession(const std::string& path) {
        std::promise<void> sent;
        auto done = sent.get_future();
        served_.post([this, path, &sent] {
            {
                std::lock_guard lock(mutex);
                endedSessions_.push_back(path);
            }
            sd_bus_emit_signal(served_.bus(), path.c_str(), "org.freedesktop.portal.Session", "Closed", "a{sv}", 0);
            sd_bus_flush(served_.bus());
            sent.set_value();
        });
        done.wait();
    }

    std::vector<std::string> callsSoFar() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    static constexpr const char* kName = "org.talvora.test.ScreenCastPortal";

    TestScreenCastPortal() = default;

    using Vardict = testing::portalbus::Vardict;
    static constexpr auto readOptions = testing::portalbus::readOptions;
    template <class T> static std::optional<T> get(const Vardict& dict, const char* key) {
        return testing::portalbus::get<T>(dict, key);
    }
    static std::string senderPart(sd_bus_message* m) { return testing::portalbus::senderPart(m); }
    static std::string requestPath(sd_bus_message* m, const Vardict& options) {
        return testing::portalbus::requestPath(m, options);
    }

    void record(const char* method) {
        std::lock_guard lock(mutex);
        calls.emplace_back(method);
    }

    int answer(sd_bus_message* call, const Vardict& options, std::uint32_t code,
               const std::function<int(sd_bus_message*)>& appendResults) {
        return testing::portalbus::answer(served_.bus(), call, options, code, appendResults);
    }

    static int onCreateSession(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenCastPortal*>(userdata);
        self->record("CreateSession");
        Vardict options;
        if (int r = readOptions(m, options); r < 0) return r;
        const std::string session = std::string(kSessionPrefix) + "/" + senderPart(m) + "/" +
                                    get<std::string>(options, "session_handle_token").value_or("none");
        {
            std::lock_guard lock(self->mutex);
            self->sessions.push_back(session);
        }
        // The portal hands the session's path over as a string.
        return self->answer(m, options, 0, [&](sd_bus_message* s) {
            return sd_bus_message_append(s, "{sv}", "session_handle", "s", session.c_str());
        });
    }

    static int onSelectSources(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenCastPortal*>(userdata);
        self->record("SelectSources");
        const char* session = nullptr;
        Vardict options;
        int r = sd_bus_message_read(m, "o", &session);
        if (r >= 0) r = readOptions(m, options);
        if (r < 0) return r;
        {
            std::lock_guard lock(self->mutex);
            self->selections.push_back({get<std::uint32_t>(options, "types"),
                                        get<std::uint32_t>(options, "persist_mode"), get<bool>(options, "multiple"),
                                        get<std::string>(options, "restore_token")});
        }
        return self->answer(m, options, 0, {});
    }

    static int onStart(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenCastPortal*>(userdata);
        self->record("Start");
        const char* session = nullptr;
        const char* parent = nullptr;
        Vardict options;
        int r = sd_bus_message_read(m, "os", &session, &parent);
        if (r >= 0) r = readOptions(m, options);
        if (r < 0) return r;
        bool persistent = false;
        {
            std::lock_guard lock(self->mutex);
            self->startRequests[session] = requestPath(m, options);
            persistent = !self->selections.empty() && self->selections.back().persistMode == 2u;
        }
        if (!self->startSeen_.exchange(true)) self->startCalled.set_value();
        if (self->leaveStartUnanswered.load()) return sd_bus_reply_method_return(m, "o", requestPath(m, options).c_str());
        if (self->startResponse.load() != 0) return self->answer(m, options, self->startResponse.load(), {});
        const std::string token = "token-" + std::to_string(++self->tokens_);
        const bool shareNothing = self->shareNothing.load();
        const std::uint32_t node = self->streamNode.load();
        return self->answer(m, options, 0, [&](sd_bus_message* s) {
            int r = sd_bus_message_open_container(s, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(s, "s", "streams");
            if (r >= 0) r = sd_bus_message_open_container(s, 'v', "a(ua{sv})");
            if (r >= 0) r = sd_bus_message_open_container(s, 'a', "(ua{sv})");
            if (r >= 0 && !shareNothing)
                r = sd_bus_message_append(s, "(ua{sv})", node, 3, "position", "(ii)", 0, 0, "size", "(ii)", 1280, 720,
                                          "source_type", "u", 1u);
            if (r >= 0) r = sd_bus_message_close_container(s);
            if (r >= 0) r = sd_bus_message_close_container(s);
            if (r >= 0) r = sd_bus_message_close_container(s);
            if (r >= 0 && persistent) r = sd_bus_message_append(s, "{sv}", "restore_token", "s", token.c_str());
            return r;
        });
    }

    // The connection to PipeWire the test gives, or one that leads nowhere (its other end closed at once).
    static int onOpenPipeWireRemote(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenCastPortal*>(userdata);
        self->record("OpenPipeWireRemote");
        const char* session = nullptr;
        if (int r = sd_bus_message_read(m, "o", &session); r < 0) return r;
        {
            std::lock_guard lock(self->mutex);
            self->remoteSessions.emplace_back(session);
            if (std::find(self->endedSessions_.begin(), self->endedSessions_.end(), session) !=
                self->endedSessions_.end())
                return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound", "no such session");
        }
        if (self->pipeWireRemote) {
            const int fd = self->pipeWireRemote();
            const int r = sd_bus_reply_method_return(m, "h", fd);
            close(fd);
            return r;
        }
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -errno;
        close(pair[1]);
        const int r = sd_bus_reply_method_return(m, "h", pair[0]);
        close(pair[0]);
        return r;
    }

    static int onSessionClose(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenCastPortal*>(userdata);
        {
            std::lock_guard lock(self->mutex);
            self->closedSessions.emplace_back(sd_bus_message_get_path(m));
        }
        return sd_bus_reply_method_return(m, "");
    }

    static int onRequestClose(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenCastPortal*>(userdata);
        {
            std::lock_guard lock(self->mutex);
            self->closedRequests.emplace_back(sd_bus_message_get_path(m));
        }
        return sd_bus_reply_method_return(m, "");
    }

    static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void* userdata,
                        sd_bus_error* error) {
        auto* self = static_cast<TestScreenCastPortal*>(userdata);
        if (self->failProperties.load())
            return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownInterface", "no screen cast here");
        return sd_bus_message_append(reply, "u",
                                     std::string(name) == "version" ? self->version.load() : self->sourceTypes.load());
    }

    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("version", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("AvailableSourceTypes", "u", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("CreateSession", "a{sv}", "o", onCreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SelectSources", "oa{sv}", "o", onSelectSources, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Start", "osa{sv}", "o", onStart, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("OpenPipeWireRemote", "oa{sv}", "h", onOpenPipeWireRemote, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kSessionVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Close", "", "", onSessionClose, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    static constexpr sd_bus_vtable kRequestVtable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Close", "", "", onRequestClose, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    std::atomic<int> tokens_{0};
    std::atomic<bool> startSeen_{false};
    std::vector<std::string> endedSessions_; // by the desktop
    // Declared last: its thread stops first.
    testing::portalbus::ServedBus served_;
};

// Asks for consent and waits for the answer. A bound for a broken test, not a pace: the test portal
// answers at once.
bool askAndWait(PortalScreenCapture& capture) {
    std::promise<void> answered;
    auto done = answered.get_future();
    capture.requestConsent([&answered] { answered.set_value(); });
    return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// The first mayCapture() looks for the portal on the worker and answers false meanwhile; this asks until
// the answer is `expected` (bounded for a broken test).
bool eventuallyMayCapture(PortalScreenCapture& capture, bool expected) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (capture.mayCapture() != expected)
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::yield();
    return true;
}

class PortalScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
        std::string whyNot;
        portal_ = TestScreenCastPortal::start(bus_.address(), whyNot);
        ASSERT_TRUE(portal_) << whyNot;
    }
    PortalScreenCapture::Options options() const { return portal_->clientOptions(bus_.address()); }

    testing::PrivateSessionBus bus_{testing::PrivateSessionBus::Services::None};
    std::unique_ptr<TestScreenCastPortal> portal_;
    SettingsStore settings_;
};

TEST_F(PortalScreenCaptureTest, ConsentIsAskedOnceAndEachCaptureRestoresItThenStopsSharing) {
    PortalScreenCapture capture(settings_, options());
    LinuxPermissionService permissions(DesktopSessionKind::Wayland, &capture);
    EXPECT_FALSE(permissions.screenCapturePreflight()); // not allowed yet
    EXPECT_EQ(capture.windows(1234), std::nullopt);

    std::promise<void> answered;
    permissions.requestScreenCaptureAccess([&answered] { answered.set_value(); });
    ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(permissions.screenCapturePreflight());
    EXPECT_EQ(settings_.stringValue(PortalScreenCapture::kRestoreTokenKey), "token-1");

    // Whatever application asks, the one window is what the user shares, sized as the portal said.
    auto windows = capture.windows(1234);
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ((*windows)[0].id, PortalScreenCapture::kSharedSource);
    EXPECT_EQ((*windows)[0].width, 1280);
    EXPECT_EQ((*windows)[0].height, 720);
    EXPECT_TRUE((*windows)[0].onScreen);

    // The stream leads nowhere here: no image, but the session was opened with the kept consent, its
    // stream asked for, and closed again.
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    EXPECT_EQ(settings_.stringValue(PortalScreenCapture::kRestoreTokenKey), "token-2");
    EXPECT_TRUE(permissions.screenCapturePreflight());

    std::lock_guard lock(portal_->mutex);
    EXPECT_THAT(portal_->calls, ::testing::ElementsAre("CreateSession", "SelectSources", "Start", "CreateSession",
                                                       "SelectSources", "Start", "OpenPipeWireRemote"));
    ASSERT_EQ(portal_->selections.size(), 2u);
    EXPECT_EQ(portal_->selections[0].types, 3u); // screens or windows, as the desktop offers
    EXPECT_EQ(portal_->selections[0].multiple, false);
    EXPECT_EQ(portal_->selections[0].persistMode, 2u);
    EXPECT_EQ(portal_->selections[0].restoreToken, std::nullopt);
    EXPECT_EQ(portal_->selections[1].restoreToken, "token-1");
    ASSERT_EQ(portal_->sessions.size(), 2u);
    EXPECT_THAT(portal_->remoteSessions, ::testing::ElementsAre(portal_->sessions[1]));
    // Nothing stays shared between captures.
    EXPECT_THAT(portal_->closedSessions, ::testing::ElementsAre(portal_->sessions[0], portal_->sessions[1]));
}

TEST_F(PortalScreenCaptureTest, ACaptureIsOneFrameOfTheStreamTheDesktopShares) {
    testing::PrivatePipeWire daemon;
    if (!daemon.ready()) GTEST_SKIP() << "no PipeWire daemon to run (the pipewire package)";
    testing::TestScreenSource screen(daemon.socket());
    ASSERT_TRUE(testing::waitForNode(screen));
    portal_->streamNode = screen.nodeId.load();
    portal_->pipeWireRemote = [socket = daemon.socket()] { return testing::connectTo(socket); };

    PortalScreenCapture capture(settings_, options());
    ASSERT_TRUE(askAndWait(capture));
    auto image = capture.capture(PortalScreenCapture::kSharedSource);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, testing::TestScreenSource::kWidth);
    EXPECT_EQ(image->height, testing::TestScreenSource::kHeight);
    const auto corner = testing::TestScreenSource::expected(5, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.end() - 4, image->rgba.end()),
              std::vector<std::uint8_t>(corner.begin(), corner.end()));
    // The window offered from then on has the frame's size.
    auto windows = capture.windows(1);
    ASSERT_TRUE(windows);
    EXPECT_EQ((*windows)[0].width, testing::TestScreenSource::kWidth);
    EXPECT_EQ((*windows)[0].height, testing::TestScreenSource::kHeight);
}

TEST_F(PortalScreenCaptureTest, WhatThePortalOffersAndTheUserAnswersDecideWhetherTheScreenCanBeRead) {
    struct Case {
        const char* name;
        std::function<void(TestScreenCastPortal&, PortalScreenCapture::Options&)> setUp;
        bool allowed;
        bool asked; // the portal's Start ran (a dialog on a desktop)
    };
    const Case cases[] = {
        {"the user allows it", [](auto&, auto&) {}, true, true},
        {"only windows are offered", [](TestScreenCastPortal& p, auto&) { p.sourceTypes = 2; }, true, true},
        {"the user cancels the dialog", [](TestScreenCastPortal& p, auto&) { p.startResponse = 1; }, false, true},
        {"the portal fails the start", [](TestScreenCastPortal& p, auto&) { p.startResponse = 2; }, false, true},
        {"nothing is shared", [](TestScreenCastPortal& p, auto&) { p.shareNothing = true; }, false, true},
        {"neither screens nor windows are offered", [](TestScreenCastPortal& p, auto&) { p.sourceTypes = 4; }, false,
         false},
        {"the portal has no screen cast", [](TestScreenCastPortal& p, auto&) { p.failProperties = true; }, false,
         false},
        {"no portal on the bus",
         [](auto&, PortalScreenCapture::Options& o) { o.portalService = "org.talvora.test.Nobody"; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whyNot;
        portal_.reset();
        portal_ = TestScreenCastPortal::start(bus_.address(), whyNot);
        ASSERT_TRUE(portal_) << whyNot;
        auto options = this->options();
        c.setUp(*portal_, options);
        SettingsStore settings;
        PortalScreenCapture capture(settings, options);
        ASSERT_TRUE(askAndWait(capture));
        EXPECT_EQ(capture.mayCapture(), c.allowed); // the portal was looked at before asking
        EXPECT_EQ(capture.windows(1).has_value(), c.allowed);
        const auto calls = portal_->callsSoFar();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Start") > 0, c.asked);
        EXPECT_EQ(settings.stringValue(PortalScreenCapture::kRestoreTokenKey).has_value(), c.allowed);
        std::lock_guard lock(portal_->mutex);
        if (!portal_->selections.empty()) {
            EXPECT_EQ(portal_->selections[0].types, portal_->sourceTypes.load() & 3u);
        }
        // A session that shares nothing is not left open.
        EXPECT_EQ(portal_->closedSessions.size(), portal_->sessions.size());
    }
}

TEST_F(PortalScreenCaptureTest, AskingLooksAgainForAPortalThatWasMissing) {
    portal_->failProperties = true; // not answering yet at launch
    PortalScreenCapture capture(settings_, options());
    // A capture looks on the worker and returns once it has.
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    EXPECT_FALSE(capture.mayCapture());
    EXPECT_EQ(capture.windows(1), std::nullopt);
    portal_->failProperties = false;
    ASSERT_TRUE(askAndWait(capture));
    EXPECT_TRUE(capture.mayCapture());
}

TEST_F(PortalScreenCaptureTest, ARefusedRestoreSpendsTheTokenAndAsksNoMore) {
    settings_.set(PortalScreenCapture::kRestoreTokenKey, std::string("token-stale"));
    PortalScreenCapture capture(settings_, options());
    EXPECT_TRUE(eventuallyMayCapture(capture, true)); // the consent is taken for kept
    portal_->startResponse = 1; // the desktop forgot the consent and the user says no
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    EXPECT_EQ(settings_.stringValue(PortalScreenCapture::kRestoreTokenKey), std::nullopt);
    EXPECT_FALSE(capture.mayCapture());
    EXPECT_EQ(capture.windows(1), std::nullopt);
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    std::lock_guard lock(portal_->mutex);
    EXPECT_EQ(std::count(portal_->calls.begin(), portal_->calls.end(), "Start"), 1);
    ASSERT_EQ(portal_->selections.size(), 1u);
    EXPECT_EQ(portal_->selections[0].restoreToken, "token-stale");
}

TEST_F(PortalScreenCaptureTest, ACaptureDoesNotWaitForADialogTheDesktopShowsAgain) {
    settings_.set(PortalScreenCapture::kRestoreTokenKey, std::string("token-forgotten"));
    PortalScreenCapture capture(settings_, options());
    ASSERT_TRUE(eventuallyMayCapture(capture, true));
    portal_->leaveStartUnanswered = true;
    // Bounded by the restore wait (0.3 s here): withdrawn, its dialog with it.
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    EXPECT_EQ(settings_.stringValue(PortalScreenCapture::kRestoreTokenKey), std::nullopt);
    std::lock_guard lock(portal_->mutex);
    ASSERT_EQ(portal_->sessions.size(), 1u);
    EXPECT_THAT(portal_->closedRequests, ::testing::ElementsAre(portal_->startRequests[portal_->sessions[0]]));
    EXPECT_THAT(portal_->closedSessions, ::testing::ElementsAre(portal_->sessions[0]));
}

TEST_F(PortalScreenCaptureTest, WithoutRememberedConsentTheAllowedSessionIsKeptUntilTheDesktopEndsIt) {
    portal_->version = 3; // cannot remember consent
    settings_.set(PortalScreenCapture::kRestoreTokenKey, std::string("token-from-elsewhere"));
    PortalScreenCapture capture(settings_, options());
    LinuxPermissionService permissions(DesktopSessionKind::WaylandWithX, &capture);
    ASSERT_TRUE(askAndWait(capture));
    EXPECT_TRUE(permissions.screenCapturePreflight());
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt); // the stream leads nowhere
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    std::string session;
    {
        std::lock_guard lock(portal_->mutex);
        ASSERT_EQ(portal_->selections.size(), 1u); // asked once; captures use that session
        EXPECT_EQ(portal_->selections[0].persistMode, std::nullopt);
        EXPECT_EQ(portal_->selections[0].restoreToken, std::nullopt);
        ASSERT_EQ(portal_->sessions.size(), 1u);
        session = portal_->sessions[0];
        EXPECT_THAT(portal_->remoteSessions, ::testing::ElementsAre(session, session));
        EXPECT_TRUE(portal_->closedSessions.empty());
    }
    portal_->closeSession(session);
    // The next capture sees the end (before or after asking for the stream); from then on there is
    // nothing to read until the user allows it again.
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    EXPECT_FALSE(permissions.screenCapturePreflight());
    const size_t asked = portal_->callsSoFar().size();
    EXPECT_EQ(capture.capture(PortalScreenCapture::kSharedSource), std::nullopt);
    EXPECT_EQ(portal_->callsSoFar().size(), asked);
}

TEST_F(PortalScreenCaptureTest, QuittingWhileTheUserDecidesDoesNotWaitForTheAnswer) {
    portal_->leaveStartUnanswered = true;
    auto startCalled = portal_->startCalled.get_future();
    auto capture = std::make_unique<PortalScreenCapture>(settings_, options());
    capture->requestConsent();
    ASSERT_EQ(startCalled.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(capture->isAsking());
    // Captures never queue behind the dialog.
    EXPECT_EQ(capture->capture(PortalScreenCapture::kSharedSource), std::nullopt);
    capture.reset(); // returns: the request gives up
    SUCCEED();
}

TEST(PortalScreenCapturePermissionsTest, OnlyAWaylandSessionAsksThePortal) {
    SettingsStore settings;
    PortalScreenCapture::Options options;
    options.busAddress = "unix:path=/nonexistent/bus";
    PortalScreenCapture capture(settings, options);
    LinuxPermissionService x11(DesktopSessionKind::X11, &capture);
    EXPECT_TRUE(x11.screenCapturePreflight());
    LinuxPermissionService none(DesktopSessionKind::None, &capture);
    EXPECT_FALSE(none.screenCapturePreflight());
    std::promise<void> answered;
    none.requestScreenCaptureAccess([&answered] { answered.set_value(); });
    EXPECT_EQ(answered.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(capture.isAsking());
}

} // namespace
} // namespace talvora
