#include "platform/linux/PortalShortcutBackend.h"

#include "ShortcutCore/HotkeyManager.h"
#include "ShortcutCore/ShortcutKeyCode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace K = ShortcutKeyCode;

ShortcutBinding keyBinding(KeyCode code, ShortcutModifiers modifiers = {}) {
    ShortcutBinding binding;
    binding.keyCode = code;
    binding.keyDisplay = "Key";
    binding.modifiers = modifiers;
    binding.kind = ShortcutBindingKind::Key;
    return binding;
}

// A desktop shortcut service the test plays: it records the sessions asked for and lets the test send
// the desktop's events through the session's event handlers (also an old session's, to check they are
// ignored).
struct FakePortal final : GlobalShortcutsPortal {
    std::vector<std::vector<PortalShortcutRequest>> opened;
    std::vector<Events> sessions;
    int closes = 0;
    void open(std::vector<PortalShortcutRequest> shortcuts, Events events) override {
        opened.push_back(std::move(shortcuts));
        sessions.push_back(std::move(events));
    }
    void close() override { ++closes; }
    Events& current() { return sessions.back(); }
    void activate(const std::string& id) { current().onActivated(id); }
    void deactivate(const std::string& id) { current().onDeactivated(id); }
    void tap(const std::string& id) {
        activate(id);
        deactivate(id);
    }
};

std::vector<std::string> idsOf(const std::vector<PortalShortcutRequest>& requests) {
    std::vector<std::string> ids;
    for (const auto& request : requests) ids.push_back(request.id);
    return ids;
}

TEST(PortalShortcutBackendTriggerTest, BindingsBecomeTriggersWhereTheSyntaxCanSayThem) {
    const ShortcutModifiers ctrlShift(ShortcutModifiers::kControl | ShortcutModifiers::kShift);
    const ShortcutModifiers all(ShortcutModifiers::kCommand | ShortcutModifiers::kControl |
                                ShortcutModifiers::kOption | ShortcutModifiers::kShift);
    const std::pair<ShortcutBinding, std::string> cases[] = {
        {ShortcutBinding::forPreset(ShortcutPreset::F5), "F5"},
        {keyBinding(K::kD, ctrlShift), "CTRL+SHIFT+d"},
        {keyBinding(K::kSpace, all), "CTRL+ALT+SHIFT+LOGO+space"},
        {keyBinding(K::kPageDown, ShortcutModifiers::option()), "ALT+Page_Down"},
        {keyBinding(K::kKeypadEnter), "KP_Enter"},
        {keyBinding(K::kQuote, ShortcutModifiers::command()), "LOGO+apostrophe"},
        // Nothing the syntax can say: a modifier key alone, Fn, a key without a name, no binding.
        {ShortcutBinding::forPreset(ShortcutPreset::FnKey), ""},
        {ShortcutBinding::forPreset(ShortcutPreset::RightOption), ""},
        {ShortcutBinding::defaultToggle(), ""},
        {keyBinding(K::kF5, ShortcutModifiers::function()), ""},
        {keyBinding(K::kVolumeUp), ""},
        {ShortcutBinding::disabled(), ""},
    };
    for (const auto& [binding, trigger] : cases) {
        SCOPED_TRACE(binding.id());
        EXPECT_EQ(PortalShortcutBackend::preferredTrigger(binding), trigger);
    }
}

TEST(PortalShortcutBackendTriggerTest, OneShortcutPerEnabledRoleAndABareCancelKeyIsNeverSuggested) {
    auto configuration = ShortcutConfiguration::standard();
    configuration.toggle = keyBinding(K::kT, ShortcutModifiers::control());
    auto requests = PortalShortcutBackend::requestsFor(configuration);
    // Paste again is disabled in the standard configuration.
    EXPECT_THAT(idsOf(requests), ElementsAre("hold", "toggle", "cancel"));
    EXPECT_EQ(requests[0].preferredTrigger, ""); // Fn
    EXPECT_EQ(requests[1].preferredTrigger, "CTRL+t");
    EXPECT_EQ(requests[2].preferredTrigger, "") << "Esc taken by the desktop would leave every application";
    for (const auto& request : requests) EXPECT_FALSE(request.description.empty()) << request.id;

    configuration.copyAgain = ShortcutBinding::forPreset(ShortcutPreset::F5);
    configuration.cancel = keyBinding(K::kEscape, ShortcutModifiers::control());
    requests = PortalShortcutBackend::requestsFor(configuration);
    EXPECT_THAT(idsOf(requests), ElementsAre("hold", "toggle", "paste-again", "cancel"));
    EXPECT_EQ(requests[2].preferredTrigger, "F5");
    EXPECT_EQ(requests[3].preferredTrigger, "CTRL+Escape");

    for (ShortcutRole role : kShortcutRoles)
        EXPECT_EQ(PortalShortcutBackend::roleOfShortcutId(PortalShortcutBackend::shortcutId(role)), role);
    EXPECT_EQ(PortalShortcutBackend::roleOfShortcutId("something-else"), std::nullopt);
}

class PortalShortcutBackendTest : public ::testing::Test {
protected:
    PortalShortcutBackendTest() : backend(portal, &status), manager(backend) {
        backend.configuration = [this] { return configuration; };
        manager.onShortcutEvent = [this](ShortcutEvent event) { events.push_back(event); };
        manager.onCancelKeyPressed = [this] {
            ++cancels;
            return true;
        };
    }
    void start() { ASSERT_TRUE(manager.start(configuration, std::nullopt).ok()); }

    ShortcutConfiguration configuration = ShortcutConfiguration::standard();
    FakePortal portal;
    DesktopShortcutsStatus status;
    PortalShortcutBackend backend;
    HotkeyManager manager;
    std::vector<ShortcutEvent> events;
    int cancels = 0;
};

TEST_F(PortalShortcutBackendTest, ActivationAndDeactivationHoldAndReleaseTheHoldBinding) {
    const ShortcutBinding holds[] = {
        ShortcutBinding::forPreset(ShortcutPreset::FnKey),
        ShortcutBinding::forPreset(ShortcutPreset::RightOption),
        ShortcutBinding::forPreset(ShortcutPreset::F5),
        keyBinding(K::kD, ShortcutModifiers(ShortcutModifiers::kControl | ShortcutModifiers::kShift)),
    };
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.id());
        configuration.hold = hold;
        start();
        events.clear();
        portal.activate("hold");
        EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated));
        // The desktop repeats nothing, but a second activation must not press twice.
        portal.activate("hold");
        portal.deactivate("hold");
        EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));
        EXPECT_TRUE(manager.inputState().pressedModifierKeyCodes.empty());
    }
}

TEST_F(PortalShortcutBackendTest, ToggleAndPasteAgainFireFromTheirOwnShortcuts) {
    configuration.copyAgain = ShortcutBinding::forPreset(ShortcutPreset::F5);
    start();
    // The standard toggle is Command + Fn: Command must be played too, or Fn alone would be only the
    // hold. The matcher sees what Command + Fn on a keyboard gives: the toggle, the more specific, alone.
    portal.tap("toggle");
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::ToggleActivated, ShortcutEvent::ToggleDeactivated));
    events.clear();
    configuration.toggle = keyBinding(K::kT, ShortcutModifiers::control());
    start();
    events.clear();
    portal.tap("toggle");
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::ToggleActivated, ShortcutEvent::ToggleDeactivated));
    events.clear();
    portal.tap("paste-again");
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::CopyAgainTriggered));
}

TEST_F(PortalShortcutBackendTest, CancelShortcutTakesTheCancelRoadAndUnknownIdsDoNothing) {
    start();
    events.clear();
    portal.activate("cancel");
    portal.deactivate("cancel");
    EXPECT_EQ(cancels, 1);
    portal.tap("not-ours");
    EXPECT_THAT(events, IsEmpty());
}

TEST_F(PortalShortcutBackendTest, TheSessionOutlivesRestartsAndIsOpenedAgainOnlyWhenRolesChangeOrItFailed) {
    start();
    ASSERT_EQ(portal.opened.size(), 1u);
    EXPECT_THAT(idsOf(portal.opened[0]), ElementsAre("hold", "toggle", "cancel"));

    // Pausing (a shortcut being recorded) and resuming, or a new key for a role: the same session.
    manager.stop();
    configuration.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    start();
    EXPECT_EQ(portal.opened.size(), 1u);

    // While stopped, the desktop's activations reach nobody.
    manager.stop();
    events.clear();
    portal.tap("hold");
    EXPECT_THAT(events, IsEmpty());

    // A new role: a new session with it.
    configuration.copyAgain = ShortcutBinding::forPreset(ShortcutPreset::RightOption);
    start();
    ASSERT_EQ(portal.opened.size(), 2u);
    EXPECT_THAT(idsOf(portal.opened[1]), ElementsAre("hold", "toggle", "paste-again", "cancel"));

    // The old session's late events are ignored.
    events.clear();
    portal.sessions[0].onActivated("hold");
    EXPECT_THAT(events, IsEmpty());

    // A failed session is opened again at the next start.
    portal.current().onFailed("the desktop portal stopped");
    manager.stop();
    start();
    EXPECT_EQ(portal.opened.size(), 3u);
}

TEST_F(PortalShortcutBackendTest, AFailureWhileHeldEndsTheDictationAndIsReported) {
    start();
    portal.activate("hold");
    ASSERT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated));
    portal.current().onFailed("the desktop portal stopped");
    EXPECT_THAT(events, ElementsAre(ShortcutEvent::HoldActivated, ShortcutEvent::HoldDeactivated));
    EXPECT_EQ(status.state().problem, "the desktop portal stopped");
    EXPECT_GE(portal.closes, 1);
    // A release after the failure changes nothing.
    portal.deactivate("hold");
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(PortalShortcutBackendTest, StatusShowsWhatTheDesktopReports) {
    // The name the desktop lists the shortcuts under, set once at launch, stays through every report.
    DesktopShortcutsState listed;
    listed.listedAs = "Talvora_Dev";
    status.update(listed);
    int changes = 0;
    auto connection = status.changed.connect([&] { ++changes; });
    start();
    using Trigger = DesktopShortcutsState::Trigger;
    auto triggers = [&] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Trigger& t : status.state().triggers) out.emplace_back(t.id, t.triggerDescription);
        return out;
    };
    EXPECT_EQ(status.state().route, DesktopShortcutsState::Route::DesktopPortal);
    EXPECT_THAT(triggers(), ElementsAre(std::pair<std::string, std::string>{"hold", ""},
                                        std::pair<std::string, std::string>{"toggle", ""},
                                        std::pair<std::string, std::string>{"cancel", ""}));

    EXPECT_FALSE(status.state().answered) << "no key is known before the desktop answered";

    // Binding answered with two of three; the list then has all; a change names one.
    portal.current().onShortcuts({{"hold", "Push to talk", "Ctrl+Alt+D"}, {"toggle", "", "Meta+T"}}, false);
    EXPECT_TRUE(status.state().answered);
    EXPECT_THAT(triggers(), ElementsAre(std::pair<std::string, std::string>{"hold", "Ctrl+Alt+D"},
                                        std::pair<std::string, std::string>{"toggle", "Meta+T"},
                                        std::pair<std::string, std::string>{"cancel", ""}));
    portal.current().onShortcuts({{"hold", "Push to talk", "Ctrl+Alt+D"}, {"cancel", "Cancel", "Pause"}},
                                 true);
    EXPECT_THAT(triggers(), ElementsAre(std::pair<std::string, std::string>{"hold", "Ctrl+Alt+D"},
                                        std::pair<std::string, std::string>{"toggle", ""},
                                        std::pair<std::string, std::string>{"cancel", "Pause"}));
    portal.current().onShortcuts({{"toggle", "", "F9"}}, false);
    EXPECT_EQ(status.state().triggers[1].triggerDescription, "F9");
    EXPECT_EQ(status.state().triggers[0].triggerDescription, "Ctrl+Alt+D");
    EXPECT_EQ(status.state().triggers[0].description, "Push to talk");
    // A shortcut the application never asked for is not shown.
    portal.current().onShortcuts({{"other", "", "F1"}}, false);
    EXPECT_EQ(status.state().triggers.size(), 3u);
    EXPECT_GE(changes, 4);
    EXPECT_EQ(status.state().listedAs, "Talvora_Dev");
}

} // namespace
} // namespace talvora
