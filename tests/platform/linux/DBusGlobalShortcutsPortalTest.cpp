#include "platform/linux/GlobalShortcutsPortal.h"

#include "ShortcutCore/HotkeyManager.h"
#include "app/AppState.h"
#include "foundation/ManualScheduler.h"
#include "platform/linux/PortalShortcutBackend.h"

#include "TestShortcutPortal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestShortcutPortal;

// The dictation engine as a Wayland session with the portal runs it: the portal client, the backend
// and the hotkey manager, on a manual main scheduler.
class DBusGlobalShortcutsPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus)
            GTEST_SKIP() << "no D-Bus session bus (run under tests/support/headless-services.sh)";
    }

    void startService(TestShortcutPortal::Script script = TestShortcutPortal::Script()) {
        manager.reset();
        backend.reset();
        portal.reset();
        service = std::make_unique<TestShortcutPortal>(script);
        ASSERT_TRUE(service->ok()) << "the test portal could not take its name on the session bus";
        portal = std::make_unique<DBusGlobalShortcutsPortal>(
            scheduler, DBusGlobalShortcutsPortal::Options{{}, service->name()});
        backend = std::make_unique<PortalShortcutBackend>(*portal, &status);
        backend->configuration = [this] { return configuration; };
        manager = std::make_unique<HotkeyManager>(*backend);
        manager->onShortcutEvent = [this](ShortcutEvent event) { events.push_back(event); };
    }

    // Runs what the portal's thread hands over until `done`, for at most a few seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            scheduler.runPending();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            scheduler.waitForPosted(0.01);
        }
    }
    std::string triggerOf(const std::string& id) const {
        for (const auto& trigger : status.state().triggers)
            if (trigger.id == id) return trigger.triggerDescription;
        return "(none)";
    }

    ManualScheduler scheduler;
    ShortcutConfiguration configuration = ShortcutConfiguration::standard();
    DesktopShortcutsStatus status;
    std::unique_ptr<TestShortcutPortal> service;
    std::unique_ptr<DBusGlobalShortcutsPortal> portal;
    std::unique_ptr<PortalShortcutBackend> backend;
    std::unique_ptr<HotkeyManager> manager;
    std::vector<ShortcutEvent> events;
};

TEST_F(DBusGlobalShortcutsPortalTest, BindsOneShortcutPerRoleAndActivationsHoldAndReleaseDictation) {
    configuration.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    startService();
    ASSERT_TRUE(manager->start(configuration, std::nullopt).ok());

    // Bound with our ids, descriptions and the recorded key as the suggestion; the desktop's answer shown.
    ASSERT_TRUE(pumpUntil([&] { return triggerOf("hold") == "F5" && triggerOf("toggle") == "Unassigned"; }));
    const auto bound = service->bound();
    ASSERT_EQ(bound.size(), 3u);
    EXPECT_EQ(bound[0].id, "hold");
    EXPECT_EQ(bound[0].preferredTrigger, "F5");
    EXPECT_FALSE(bound[0].description.empty());
    EXPECT_EQ(bound[1].id, "toggle");
    EXPECT_EQ(bound[1].preferredTrigger, "");
    EXPECT_EQ(bound[2].id, "cancel");
    EXPECT_EQ(service->sessionsCreated(), 1);
    EXPECT_EQ(status.state().problem, "");

    service->activate("hold");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated));
    service->deactivate("hold");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));

    // The user picks another key in the desktop's settings.
    service->changeTrigger("toggle", "Meta+Space");
    ASSERT_TRUE(pumpUntil([&] { return triggerOf("toggle") == "Meta+Space"; }));
    EXPECT_EQ(triggerOf("hold"), "F5");
}

// The answers of both kinds of service, as recorded: Plasma 5.27 registers the list it finds in
// CreateSession's options and answers every call with it (an empty list when the options had none); the
// published interface registers BindShortcuts' list. Either way the keys the desktop assigned are read
// back, and an activation holds the dictation until the deactivation.
TEST_F(DBusGlobalShortcutsPortalTest, BothServiceShapesBindTheShortcutsAndReportTheirKeys) {
    using Shape = testing::TestShortcutPortalShape;
    for (Shape shape : {Shape::Final, Shape::Plasma527}) {
        SCOPED_TRACE(shape == Shape::Final ? "published interface" : "Plasma 5.27");
        events.clear();
        configuration.hold = AppState::desktopServiceFirstRunHold();
        configuration.toggle = configuration.hold.withAddedModifiers(ShortcutModifiers::command());
        TestShortcutPortal::Script script;
        script.shape = shape;
        script.fallbackTrigger = "";
        script.triggerDescriptions = testing::kPlasma527TriggerWords;
        startService(script);
        ASSERT_TRUE(manager->start(configuration, std::nullopt).ok());
        ASSERT_TRUE(pumpUntil([&] { return status.state().answered; }));
        EXPECT_EQ(status.state().triggerFor("hold"), "Ctrl+Alt+Space");
        EXPECT_EQ(status.state().triggerFor("toggle"), "Meta+Ctrl+Alt+Space");
        // The cancel key (Esc alone) is offered without a key: taken by the desktop, it would reach no
        // application any more.
        EXPECT_EQ(status.state().triggerFor("cancel"), "");
        // The list went with the session as well as with the binding.
        const auto offered = service->offeredAtCreation();
        ASSERT_EQ(offered.size(), 3u);
        EXPECT_EQ(offered[0].id, "hold");
        EXPECT_EQ(offered[0].preferredTrigger, "CTRL+ALT+space");
        EXPECT_EQ(offered[1].preferredTrigger, "CTRL+ALT+LOGO+space");

        // A held key repeats its activation; the dictation starts once and stops at the release.
        service->activate("hold");
        service->activate("hold");
        service->deactivate("hold");
        ASSERT_TRUE(pumpUntil([&] { return events.size() >= 2; }));
        EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));
    }
}

// A binding the desktop's trigger syntax cannot say (a modifier alone) is offered without a key; the
// desktop then assigns none, which is known, and different from not having answered yet.
TEST_F(DBusGlobalShortcutsPortalTest, AnEmptyAnswerReadsAsNoKeyAssigned) {
    configuration.hold = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
    configuration.toggle = ShortcutBinding::disabled();
    TestShortcutPortal::Script script;
    script.shape = testing::TestShortcutPortalShape::Plasma527;
    script.fallbackTrigger = "";
    startService(script);
    EXPECT_FALSE(status.state().answered);
    ASSERT_TRUE(manager->start(configuration, std::nullopt).ok());
    EXPECT_EQ(status.state().triggerFor("hold"), std::nullopt) << "nothing is known before the answer";
    ASSERT_TRUE(pumpUntil([&] { return status.state().answered; }));
    EXPECT_EQ(status.state().triggerFor("hold"), "");
    EXPECT_EQ(status.state().triggerFor("toggle"), std::nullopt) << "never asked for";
    EXPECT_EQ(service->bound().at(0).preferredTrigger, "");
}

// The desktop files the shortcuts under the session's token when it cannot tell the application: the
// same token at every launch keeps the keys the user gave them.
TEST_F(DBusGlobalShortcutsPortalTest, EveryLaunchOpensItsSessionWithTheSameToken) {
    std::string first;
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        service = std::make_unique<TestShortcutPortal>();
        ASSERT_TRUE(service->ok());
        DBusGlobalShortcutsPortal::Options options{{}, service->name()};
        options.sessionToken = DBusGlobalShortcutsPortal::sessionTokenFor("com.example.Talvora-Dev");
        DBusGlobalShortcutsPortal launched(scheduler, options);
        launched.open({{"hold", "Push to talk", "F5"}}, {});
        ASSERT_TRUE(pumpUntil([&] { return !service->sessionToken().empty(); }));
        EXPECT_EQ(service->sessionToken(), "com_example_Talvora_Dev");
        launched.close();
    }
}

TEST_F(DBusGlobalShortcutsPortalTest, SignalsOfOtherSessionsAndOtherSendersAreIgnored) {
    startService();
    ASSERT_TRUE(manager->start(configuration, std::nullopt).ok());
    ASSERT_TRUE(pumpUntil([&] { return triggerOf("hold") == "Unassigned"; }));
    service->activate("hold");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));

    // A release for someone else's session, and one from another client of the bus playing the portal
    // (same path and interface, our session's handle): the dictation goes on.
    service->signalOtherSession("Deactivated", "hold");
    sd_bus* impostor = nullptr;
    ASSERT_GE(sd_bus_open_user(&impostor), 0);
    EXPECT_GE(sd_bus_emit_signal(impostor, "/org/freedesktop/portal/desktop",
                                 "org.freedesktop.portal.GlobalShortcuts", "Deactivated", "osta{sv}",
                                 service->sessionHandle().c_str(), "hold", std::uint64_t{1}, 0),
              0);
    sd_bus_flush(impostor);
    sd_bus_flush_close_unref(impostor);
    // A signal of the service sent after both, to know they have arrived.
    service->changeTrigger("toggle", "F9");
    ASSERT_TRUE(pumpUntil([&] { return triggerOf("toggle") == "F9"; }));
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated));

    service->deactivate("hold");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
}

TEST_F(DBusGlobalShortcutsPortalTest, ADismissedBindingOrAVanishedServiceIsReportedAndEndsDictation) {
    startService({1, 1, "Unassigned"});
    ASSERT_TRUE(manager->start(configuration, std::nullopt).ok());
    ASSERT_TRUE(pumpUntil([&] { return !status.state().problem.empty(); }));
    EXPECT_THAT(status.state().problem, ::testing::HasSubstr("dismissed"));

    startService();
    ASSERT_TRUE(manager->start(configuration, std::nullopt).ok());
    ASSERT_TRUE(pumpUntil([&] { return triggerOf("hold") == "Unassigned"; }));
    service->activate("hold");
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
    service->shutDown();
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));
    EXPECT_EQ(status.state().problem, "the desktop portal stopped");
}

TEST_F(DBusGlobalShortcutsPortalTest, ClosingEndsTheSessionWithTheDesktop) {
    startService();
    ASSERT_TRUE(manager->start(configuration, std::nullopt).ok());
    ASSERT_TRUE(pumpUntil([&] { return triggerOf("hold") == "Unassigned"; }));
    manager.reset();
    backend.reset();
    portal.reset(); // joins the session's thread, which closed the session on its way out
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (service->sessionsClosed() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(service->sessionsClosed(), 1);
}

TEST_F(DBusGlobalShortcutsPortalTest, VersionIsReadFromTheServiceAndMissingWithoutOne) {
    TestShortcutPortal service({2, 0, ""});
    ASSERT_TRUE(service.ok());
    EXPECT_EQ(DBusGlobalShortcutsPortal::version({{}, service.name()}, 2000), 2u);
    EXPECT_EQ(DBusGlobalShortcutsPortal::version({{}, service.name() + "_nobody"}, 2000), std::nullopt);
}

} // namespace
} // namespace talvora
