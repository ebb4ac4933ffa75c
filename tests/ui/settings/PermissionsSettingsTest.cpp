#include "ui/settings/PermissionsSettingsModel.h"
#include "ui/settings/SessionAccessModel.h"

#include "app/AppState.h"
#include "platform/DesktopShortcuts.h"
#include "platform/fake/FakeSessionAccess.h"
#include "ui/settings/SettingsPageTestSupport.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QVariantMap>

namespace talvora {
namespace {

using testing::SettingsPage;

class PermissionsSettingsTest : public ::testing::Test {
protected:
    PermissionsSettingsTest() {
        f_.app.dictation.devices.setDevices(
            {{{"usb-mic", "USB Microphone"}}, {{"built-in", "Built-in Audio"}}}, "built-in");
        f_.appState->refreshAvailableMicrophones();
    }
    std::unique_ptr<PermissionsSettingsModel> makeModel() {
        return std::make_unique<PermissionsSettingsModel>(*f_.appState, f_.app.permissions, f_.app.main,
                                                          "Talvora Dev");
    }
    static std::vector<std::string> describe(const QVariantList& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) {
            const auto map = row.toMap();
            std::string text = map["id"].toString().toStdString() + "|" +
                               map["name"].toString().toStdString() + "|" +
                               map["detail"].toString().toStdString();
            if (map["isSelected"].toBool()) text += "|selected";
            out.push_back(text);
        }
        return out;
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture f_;
};

TEST_F(PermissionsSettingsTest, PickingAMicrophoneStoresItAndForgetsTheAutomaticSwitch) {
    auto model = makeModel();
    model->appeared();
    EXPECT_EQ(describe(model->microphoneRows()),
              (std::vector<std::string>{"default|System Default|Built-in Audio|selected",
                                        "built-in|Built-in Audio|", "usb-mic|USB Microphone|"}));

    struct Case {
        const char* pick;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"usb-mic",
         {"default|System Default|", "built-in|Built-in Audio|", "usb-mic|USB Microphone||selected"}},
        // The row already chosen, again: still clears the note of an automatic switch.
        {"usb-mic",
         {"default|System Default|", "built-in|Built-in Audio|", "usb-mic|USB Microphone||selected"}},
        {"default",
         {"default|System Default|Built-in Audio|selected", "built-in|Built-in Audio|",
          "usb-mic|USB Microphone|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pick);
        f_.appState->recentlySwitchedMicrophoneName.set("USB Microphone");
        model->selectMicrophone(c.pick);
        EXPECT_EQ(f_.app.defaults.stringValue("selected_microphone_id"), c.pick);
        EXPECT_EQ(f_.appState->recentlySwitchedMicrophoneName(), std::nullopt);
        EXPECT_EQ(describe(model->microphoneRows()), c.rows);
        EXPECT_FALSE(model->selectedMicrophoneIsUnavailable());
    }
}

TEST_F(PermissionsSettingsTest, AChosenMicrophoneThatIsUnpluggedIsReportedUntilItIsBack) {
    auto model = makeModel();
    model->appeared();
    model->selectMicrophone("usb-mic");
    int changes = 0;
    QObject::connect(model.get(), &PermissionsSettingsModel::microphonesChanged, [&] { ++changes; });

    f_.app.dictation.devices.disconnect("usb-mic");
    f_.app.main.runPending();
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(model->selectedMicrophoneIsUnavailable());
    EXPECT_EQ(model->unavailableWarning(),
              "Your chosen microphone isn't connected. Recording uses Built-in Audio until it's back.");
    // The stored choice stays; nothing is selected meanwhile.
    EXPECT_EQ(f_.app.defaults.stringValue("selected_microphone_id"), "usb-mic");
    for (const auto& row : model->microphoneRows()) EXPECT_FALSE(row.toMap()["isSelected"].toBool());

    f_.app.dictation.devices.connect({{"usb-mic", "USB Microphone"}});
    f_.app.main.runPending();
    EXPECT_FALSE(model->selectedMicrophoneIsUnavailable());
}

TEST_F(PermissionsSettingsTest, ComingOnScreenReloadsTheMicrophones) {
    auto model = makeModel();
    // (Without the automatic switch to the new device, which is the controller's business.)
    model->setAutoSwitchMicrophone(false);
    EXPECT_EQ(f_.app.defaults.boolValue("auto_switch_microphone"), false);
    // A device that arrived without the controller hearing of it.
    f_.app.dictation.devices.setDevices({{{"built-in", "Built-in Audio"}}, {{"dock", "Dock Microphone"}}},
                                        "built-in");
    EXPECT_EQ(model->microphoneRows().size(), 3);
    model->appeared();
    EXPECT_EQ(describe(model->microphoneRows()),
              (std::vector<std::string>{"default|System Default|Built-in Audio|selected",
                                        "built-in|Built-in Audio|", "dock|Dock Microphone|"}));
}

TEST_F(PermissionsSettingsTest, MicrophonePermissionFollowsTheSystemAndTheRequest) {
    struct Case {
        MicrophoneAuthorization status;
        bool shownGranted;
        std::optional<bool> answer; // what the system prompt answers
        bool grantedAfterRequest;
        bool opensPrivacySettings;
    };
    const Case cases[] = {
        {MicrophoneAuthorization::Authorized, true, std::nullopt, true, false},
        {MicrophoneAuthorization::NotDetermined, false, true, true, false},
        {MicrophoneAuthorization::NotDetermined, false, false, false, false},
        {MicrophoneAuthorization::Denied, false, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        f_.app.permissions.microphone = c.status;
        f_.app.permissions.pendingMicrophoneRequests.clear();
        f_.app.workspace.openedURLs.clear();
        auto model = makeModel();
        EXPECT_FALSE(model->micPermissionGranted());
        model->appeared();
        EXPECT_EQ(model->micPermissionGranted(), c.shownGranted);
        model->requestMicrophoneAccess();
        if (c.answer) {
            ASSERT_EQ(f_.app.permissions.pendingMicrophoneRequests.size(), 1u);
            f_.app.permissions.pendingMicrophoneRequests[0](*c.answer);
        }
        f_.app.main.runPending();
        EXPECT_EQ(model->micPermissionGranted(), c.grantedAfterRequest);
        EXPECT_EQ(!f_.app.workspace.openedURLs.empty(), c.opensPrivacySettings);
    }
}

TEST_F(PermissionsSettingsTest, AccessibilityNeedsTrustAndTheDesktopsInterface) {
    auto& permissions = f_.app.permissions;
    permissions.accessibilityTrusted = true;
    permissions.accessibilityInterfaceEnabled = false;
    f_.appState->recheckHotkeyPermissions();
    auto model = makeModel();
    model->appeared();
    EXPECT_FALSE(model->accessibilityGranted());

    // Switched on elsewhere: the page's poll sees it.
    permissions.accessibilityInterfaceEnabled = true;
    f_.app.main.advance(PermissionsSettingsModel::kAccessibilityPollInterval);
    EXPECT_TRUE(model->accessibilityGranted());

    // Off again while the page is gone: no poll runs.
    model->disappeared();
    permissions.accessibilityInterfaceEnabled = false;
    f_.app.main.advance(10);
    EXPECT_TRUE(model->accessibilityGranted());

    // "Grant Access" switches the interface on and asks for trust.
    model->appeared();
    EXPECT_FALSE(model->accessibilityGranted());
    model->requestAccessibility();
    EXPECT_EQ(permissions.accessibilityInterfaceEnableRequests, 1);
    EXPECT_EQ(permissions.accessibilityPrompts, 1);
    EXPECT_TRUE(model->accessibilityGranted());

    // Not trusted after the prompt: the controller's check decides the row, and the privacy settings are
    // asked to open.
    permissions.accessibilityTrusted = false;
    permissions.trustAfterPrompt = false;
    f_.appState->recheckHotkeyPermissions();
    EXPECT_FALSE(model->accessibilityGranted());
    model->requestAccessibility();
    EXPECT_FALSE(model->accessibilityGranted());
    ASSERT_FALSE(f_.app.workspace.openedURLs.empty());
    EXPECT_NE(f_.app.workspace.openedURLs.back().find("Privacy_Accessibility"), std::string::npos);
}

TEST_F(PermissionsSettingsTest, PageShowsBothCardsAndActsAtOnce) {
    f_.app.permissions.microphone = MicrophoneAuthorization::NotDetermined;
    f_.app.defaults.set("selected_microphone_id", Value(std::string("gone")));
    f_.appState = std::make_unique<AppState>(f_.app.makeServices());
    f_.appState->refreshAvailableMicrophones();
    testing::ScreenReader reader;
    SettingsPage page(f_.services(), "PermissionsSettingsView.qml", QSize(640, 760));

    EXPECT_TRUE(SettingsPage::shown(page.withText("Select which microphone to use for recording.")));
    EXPECT_TRUE(SettingsPage::shown(page.item("unavailableWarning")));
    EXPECT_TRUE(SettingsPage::shown(page.withText("Connect a headset and Talvora Dev starts using it. "
                                                  "Virtual devices from other apps \u2014 EasyEffects, OBS, "
                                                  "a loopback or a monitor of your speakers \u2014 are never "
                                                  "picked automatically.")));
    EXPECT_TRUE(SettingsPage::shown(page.item("grantButton", page.item("microphonePermission"))));
    EXPECT_TRUE(SettingsPage::shown(page.item("grantedMark", page.item("accessibilityPermission"))));
    // Linux has no privacy panes to open and no Input Monitoring permission.
    EXPECT_EQ(page.withText("Open Input Monitoring"), nullptr);
    EXPECT_EQ(page.withText("Input Monitoring"), nullptr);
    page.picture("settings-permissions-unavailable.png");

    page.click(page.item("microphoneRow_usb-mic"));
    EXPECT_EQ(f_.app.defaults.stringValue("selected_microphone_id"), "usb-mic");
    EXPECT_FALSE(SettingsPage::shown(page.item("unavailableWarning")));
    EXPECT_EQ(page.item("selectionMark", page.item("microphoneRow_usb-mic"))->property("name").toString(),
              "checkmark.circle.fill");
    // The rows are radio buttons whose checked state, which screen readers hear, is the setting's; a
    // second click on the chosen row leaves it chosen.
    const auto checked = [&](const char* row) { return page.item(row)->property("checked").toBool(); };
    EXPECT_TRUE(checked("microphoneRow_usb-mic"));
    EXPECT_FALSE(checked("microphoneRow_built-in"));
    EXPECT_FALSE(checked("microphoneRow_default"));
    page.click(page.item("microphoneRow_usb-mic"));
    EXPECT_TRUE(checked("microphoneRow_usb-mic"));
    page.click(page.item("microphoneRow_built-in"));
    EXPECT_TRUE(checked("microphoneRow_built-in"));
    EXPECT_FALSE(checked("microphoneRow_usb-mic"));
    page.click(page.item("microphoneRow_usb-mic"));
    EXPECT_EQ(reader.checkedUnder(page.item("microphoneList"), "microphoneRow_"),
              std::vector<std::string>{reader.hear(page.item("microphoneRow_usb-mic")).name});
    // Space chooses the row with the keyboard, which stays on it.
    page.item("microphoneRow_built-in")->forceActiveFocus(Qt::TabFocusReason);
    page.pressKey(Qt::Key_Space);
    EXPECT_EQ(f_.app.defaults.stringValue("selected_microphone_id"), "built-in");
    EXPECT_TRUE(checked("microphoneRow_built-in"));
    EXPECT_TRUE(page.item("microphoneRow_built-in")->hasActiveFocus());
    page.click(page.item("microphoneRow_usb-mic"));

    page.click(page.item("autoSwitchToggle"));
    EXPECT_EQ(f_.app.defaults.boolValue("auto_switch_microphone"), false);
    page.picture("settings-permissions.png");

    page.click(page.item("grantButton", page.item("microphonePermission")));
    ASSERT_EQ(f_.app.permissions.pendingMicrophoneRequests.size(), 1u);
    f_.app.permissions.pendingMicrophoneRequests[0](true);
    f_.app.main.runPending();
    page.settle();
    EXPECT_TRUE(SettingsPage::shown(page.item("grantedMark", page.item("microphonePermission"))));
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// In a Wayland session the page also shows what the session allows, and asks the desktop again.
TEST_F(PermissionsSettingsTest, AWaylandSessionShowsTypingAndShortcutsWithTheirSteps) {
    FakeSessionAccess access;
    DesktopShortcutsStatus shortcuts(DesktopShortcutsState{DesktopShortcutsState::Route::Unavailable, {}, ""});
    auto services = f_.services();
    services.sessionAccess = &access;
    services.desktopShortcuts = &shortcuts;
    SettingsPage page(services, "PermissionsSettingsView.qml", QSize(640, 900));

    auto* typing = page.item("sessionRow_typing");
    auto* shortcutsRow = page.item("sessionRow_shortcuts");
    ASSERT_TRUE(SettingsPage::shown(typing));
    ASSERT_TRUE(SettingsPage::shown(shortcutsRow));
    EXPECT_TRUE(SettingsPage::shown(page.withText("Typing into other apps")));
    EXPECT_TRUE(SettingsPage::shown(page.withText("Global shortcuts")));
    EXPECT_FALSE(SettingsPage::shown(page.item("grantButton", shortcutsRow))) << "nothing to press for the shortcuts";
    page.picture("settings-permissions-wayland.png");

    page.click(page.item("grantButton", typing));
    EXPECT_EQ(access.requests, 1);
    page.settle();
    EXPECT_TRUE(SettingsPage::shown(page.withText("Your desktop is asking you in its own window.")));

    // Given in the desktop's dialog: the page's poll shows it.
    access.state = TypingAccess::DesktopPermission;
    f_.app.main.advance(SessionAccessModel::kPollInterval);
    page.settle();
    EXPECT_TRUE(SettingsPage::shown(page.item("grantedMark", page.item("sessionRow_typing"))));
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(PermissionsSettingsTest, AnX11SessionHasNoSessionRows) {
    SessionAccessModel model(nullptr, nullptr, f_.app.main, "Talvora Dev");
    model.appeared();
    EXPECT_TRUE(model.rows().isEmpty());
}

} // namespace
} // namespace talvora
