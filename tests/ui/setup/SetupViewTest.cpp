#include "app/AppState.h"
#include "foundation/SettingsStore.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayStyle.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"

#include "support/qt/QtTestSupport.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include "platform/DesktopShortcuts.h"
#include "platform/fake/FakeSessionAccess.h"
#include "platform/fake/FakeStatusBar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::findItemsWithText;
using testing::findNamedItem;
using testing::isShown;
using testing::processEventsUntil;

class SetupViewTest : public ::testing::Test {
protected:
    SetupViewTest()
        : shell_(std::make_unique<QtApplicationShell>(
              makeWindowContentProvider("Talvora Dev", fixture_.services()))) {
        fixture_.app.permissions.microphone = MicrophoneAuthorization::Authorized;
        fixture_.app.permissions.accessibilityTrusted = true;
        fixture_.app.dictation.devices.setDevices(
            {{{"usb-mic", "USB Microphone"}}, {{"built-in", "Built-in Audio"}}}, "built-in");
        fixture_.appState->refreshAvailableMicrophones();
    }
    ~SetupViewTest() override {
        if (window_) window_->close();
    }

    // The setup window as the application opens it, on screen.
    QQuickView* open() {
        WindowRequest request;
        request.content = WindowContent::Setup;
        request.title = "Talvora Dev";
        request.contentWidth = request.minimumWidth = 520;
        request.contentHeight = request.minimumHeight = 620;
        request.onComplete = [this] {
            ++completed_;
            completedDuringClick_ = completedDuringClick_ || inClick_;
        };
        window_ = shell_->makeWindow(request);
        view_ = static_cast<QtWindow&>(*window_).view();
        EXPECT_EQ(view_->status(), QQuickView::Ready);
        EXPECT_TRUE(view_->errors().isEmpty());
        view_->show();
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        return view_;
    }
    QQuickItem* item(const char* name) const { return findNamedItem(view_->rootObject(), name); }
    QQuickItem* withText(const QString& text) const {
        std::vector<QQuickItem*> found;
        findItemsWithText(view_->rootObject(), text, found);
        for (QQuickItem* i : found)
            if (i->isVisible()) return i;
        return found.empty() ? nullptr : found.front();
    }
    QObject* model() const { return view_->rootContext()->contextProperty("setupModel").value<QObject*>(); }
    QString stepName() const { return model()->property("currentStepName").toString(); }

    // A real mouse click in the middle of the item.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        inClick_ = true;
        testing::sendClick(view_, centre);
        inClick_ = false;
        QCoreApplication::processEvents();
    }
    void pressKey(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
        QCoreApplication::processEvents();
    }
    void goToStep(const char* name) {
        for (int i = 0; i < 5 && stepName() != name; ++i)
            QMetaObject::invokeMethod(model(), "continueAnyway"),
                QMetaObject::invokeMethod(model(), "continueForward");
        ASSERT_EQ(stepName(), name);
        QCoreApplication::processEvents();
    }
    void snapshot(const std::string& fileName) {
        // A new step fades in first.
        QQuickItem* loader = item("stepLoader");
        ASSERT_TRUE(processEventsUntil([&] {
            auto* step = loader->property("item").value<QQuickItem*>();
            return step && step->opacity() == 1.0;
        }));
        const QImage image = view_->grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(520, 620) * view_->devicePixelRatio());
        testing::saveTestImage(image, fileName);
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    std::unique_ptr<QtApplicationShell> shell_;
    std::shared_ptr<Window> window_;
    QQuickView* view_ = nullptr;
    int completed_ = 0;
    bool inClick_ = false, completedDuringClick_ = false;
};

TEST_F(SetupViewTest, WelcomesTheUserWithFiveDotsAndNoWayBack) {
    open();
    ASSERT_NE(withText("Welcome to Talvora Dev"), nullptr);
    EXPECT_TRUE(isShown(withText("Welcome to Talvora Dev")));
    for (const char* badge : {"On-device", "Instant", "Private"})
        EXPECT_TRUE(isShown(withText(badge))) << badge;
    EXPECT_FALSE(isShown(item("backButton")));
    EXPECT_FALSE(isShown(item("getStartedButton")));
    ASSERT_TRUE(isShown(item("continueButton")));
    EXPECT_TRUE(item("continueButton")->isEnabled());
    EXPECT_EQ(item("stepDots")->childItems().size(), 6); // five dots and their repeater
    snapshot("setup-welcome.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SetupViewTest, PermissionsStepShowsWhatIsGrantedAndGatesContinue) {
    struct Case {
        const char* name;
        bool microphone, accessibility;
        bool continueEnabled, anyway;
    };
    const Case cases[] = {
        {"setup-permissions-granted.png", true, true, true, false},
        {"setup-permissions-mic-only.png", true, false, false, true},
        {"setup-permissions-none.png", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_.app.permissions.microphone =
            c.microphone ? MicrophoneAuthorization::Authorized : MicrophoneAuthorization::NotDetermined;
        fixture_.app.permissions.accessibilityTrusted = c.accessibility;
        open();
        click(item("continueButton"));
        ASSERT_EQ(stepName(), "permissions");
        EXPECT_TRUE(isShown(withText("Grant Permissions")));
        EXPECT_EQ(item("continueButton")->isEnabled(), c.continueEnabled);
        EXPECT_EQ(isShown(item("continueAnywayButton")), c.anyway);
        EXPECT_EQ(isShown(item("accessibilityRecovery")), !c.accessibility);
        const auto grantedMarks = [&](const char* row) {
            return isShown(findNamedItem(item(row), "grantedMark"));
        };
        EXPECT_EQ(grantedMarks("microphoneRow"), c.microphone);
        EXPECT_EQ(grantedMarks("accessibilityRow"), c.accessibility);
        if (c.microphone) {
            // The chosen input is listed and metered while the step is on screen.
            EXPECT_TRUE(fixture_.app.dictation.capture.waitForRunningSession());
            double phase = 0;
            fixture_.app.dictation.capture.deliver(makeSineBuffer(1600, 16000, 440, 0.4f, phase));
            ASSERT_TRUE(processEventsUntil([&] {
                fixture_.app.main.runPending();
                return model()->property("microphoneLevel").toDouble() > 0;
            }));
            EXPECT_EQ(fixture_.app.dictation.capture.runningDevice()->uid, "built-in");
            EXPECT_EQ(item("microphonePicker")->property("currentText").toString(),
                      "System Default (Built-in Audio)");
        }
        snapshot(c.name);
        window_->close();
        window_.reset();
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// A long device name is cut in the middle, not at its end, and shows whole on hover; a short one is not
// cut at all. The long-named device appears after the first look at the devices, so the application takes
// it up as a newly plugged microphone: the picker shows that device by its own name, and the system
// default, which it also is, once the user chooses "System Default".
TEST_F(SetupViewTest, ALongMicrophoneNameIsElidedInTheMiddleAndShownWholeOnHover) {
    const std::string longName = "Remapped Monitor of Built-in Audio Analog Stereo Headset Jack";
    fixture_.app.dictation.devices.setDevices({{{"remapped", longName}}, {{"built-in", "Built-in Audio"}}},
                                              "remapped");
    fixture_.appState->refreshAvailableMicrophones();
    EXPECT_EQ(fixture_.appState->selectedMicrophoneID(), "remapped") << "the new microphone was not taken up";
    open();
    click(item("continueButton"));
    ASSERT_EQ(stepName(), "permissions");
    QQuickItem* picker = item("microphonePicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("currentText").toString(), QString::fromStdString(longName));
    QQuickItem* shownText = findNamedItem(picker, "microphonePickerText");
    ASSERT_NE(shownText, nullptr);
    EXPECT_TRUE(shownText->property("truncated").toBool());
    snapshot("setup-permissions-long-microphone-device.png");
    window_->close();
    window_.reset();

    fixture_.appState->selectedMicrophoneID.set("default");
    open();
    click(item("continueButton"));
    ASSERT_EQ(stepName(), "permissions");
    picker = item("microphonePicker");
    ASSERT_NE(picker, nullptr);
    const QString whole = QString::fromStdString("System Default (" + longName + ")");
    EXPECT_EQ(picker->property("currentText").toString(), whole);
    shownText = findNamedItem(picker, "microphonePickerText");
    ASSERT_NE(shownText, nullptr);
    EXPECT_EQ(shownText->property("elide").toInt(), static_cast<int>(Qt::ElideMiddle));
    EXPECT_TRUE(shownText->property("truncated").toBool());
    EXPECT_TRUE(picker->property("microphonePickerTextTruncated").toBool());
    snapshot("setup-permissions-long-microphone.png");

    // The short name of another choice fits.
    const int shortChoice =
        static_cast<int>(model()->property("microphoneNames").toStringList().indexOf("Built-in Audio"));
    ASSERT_GT(shortChoice, 0);
    QMetaObject::invokeMethod(model(), "selectMicrophone", Q_ARG(int, shortChoice));
    ASSERT_TRUE(processEventsUntil([&] {
        fixture_.app.main.runPending();
        return picker->property("currentText").toString() == "Built-in Audio";
    }));
    EXPECT_FALSE(shownText->property("truncated").toBool());
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// In a Wayland session the step also shows what the session allows, and asks the desktop again.
TEST_F(SetupViewTest, AWaylandSessionAddsTypingAndShortcutRows) {
    FakeSessionAccess access;
    DesktopShortcutsStatus shortcuts(DesktopShortcutsState{
        DesktopShortcutsState::Route::DesktopPortal, {{"hold", "Push to talk", "Ctrl+Alt+D"}}, "", true});
    auto services = fixture_.services();
    services.sessionAccess = &access;
    services.desktopShortcuts = &shortcuts;
    shell_ = std::make_unique<QtApplicationShell>(makeWindowContentProvider("Talvora Dev", services));
    open();
    click(item("continueButton"));
    ASSERT_EQ(stepName(), "permissions");
    EXPECT_TRUE(isShown(findNamedItem(item("sessionRow_shortcuts"), "grantedMark")));
    EXPECT_FALSE(isShown(findNamedItem(item("sessionRow_typing"), "grantedMark")));
    snapshot("setup-permissions-wayland.png");
    click(findNamedItem(item("sessionRow_typing"), "permissionButton"));
    EXPECT_EQ(access.requests, 1);

    // The desktop answered that no key starts a dictation: not granted, and where to assign one is said.
    shortcuts.update({DesktopShortcutsState::Route::DesktopPortal, {{"hold", "Push to talk", ""}}, "", true});
    fixture_.app.main.advance(5.0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(isShown(findNamedItem(item("sessionRow_shortcuts"), "grantedMark")));
    EXPECT_TRUE(
        isShown(withText("Your desktop assigned no key to start a dictation. Assign one in your desktop's "
                         "keyboard shortcut settings, under Talvora Dev.")));
    snapshot("setup-permissions-wayland-no-key.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SetupViewTest, GrantingAccessibilityElsewhereEnablesContinueWithinASecond) {
    fixture_.app.permissions.accessibilityTrusted = false;
    open();
    click(item("continueButton"));
    EXPECT_FALSE(item("continueButton")->isEnabled());
    fixture_.app.permissions.accessibilityTrusted = true;
    fixture_.app.main.advance(1.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(item("continueButton")->isEnabled());
    EXPECT_FALSE(isShown(item("accessibilityRecovery")));
    EXPECT_FALSE(isShown(item("continueAnywayButton")));
}

TEST_F(SetupViewTest, LeavingThePermissionsStepOrClosingTheWindowStopsTheMeter) {
    auto& capture = fixture_.app.dictation.capture;
    open();
    click(item("continueButton"));
    ASSERT_TRUE(capture.waitForRunningSession());
    click(item("continueButton"));
    ASSERT_EQ(stepName(), "shortcut");
    EXPECT_TRUE(processEventsUntil([&] { return !capture.hasRunningSession(); }));

    click(item("backButton"));
    ASSERT_TRUE(capture.waitForRunningSession());
    window_->close();
    EXPECT_TRUE(processEventsUntil([&] { return !capture.hasRunningSession(); }));
}

// The microphone list opened and closed, then the step is left or the window closed: its choices go
// without being reported shown (taken out of the closed list as they are destroyed, a listening screen
// reader would be sent a half-destroyed item, which brings the application down).
TEST_F(SetupViewTest, MicrophoneChoicesOfAClosedListAreNeverReportedShownAsTheyGo) {
    testing::ScreenReader reader;
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "window closed" : "step left");
        testing::AccessibilityEvents events;
        open();
        click(item("continueButton"));
        ASSERT_EQ(stepName(), "permissions");
        if (!QAccessible::isActive()) GTEST_SKIP() << "this platform has no accessibility bridge to tell";
        QQuickItem* picker = item("microphonePicker");
        ASSERT_TRUE(testing::ScreenReader::act(picker));
        const auto listOpen = [&] {
            return picker->property("popup").value<QObject*>()->property("visible").toBool();
        };
        // The open list lies in the window's overlay, outside the step.
        const auto choice = [&](int i) {
            return findNamedItem(view_->contentItem(), QStringLiteral("microphoneChoice_%1").arg(i));
        };
        ASSERT_TRUE(processEventsUntil([&] { return listOpen() && choice(1); }))
            << "Press did not open the list";
        std::set<const QObject*> choices;
        std::vector<QPointer<QQuickItem>> alive;
        for (int i = 0; choice(i); ++i) {
            choices.insert(choice(i));
            alive.emplace_back(choice(i));
        }
        ASSERT_TRUE(testing::ScreenReader::act(choice(0)));
        ASSERT_TRUE(processEventsUntil([&] { return !listOpen(); })) << "the list stayed open";
        ASSERT_TRUE(events.anyAbout(choices)) << "no event told of the choices";

        const std::size_t closed = events.events().size();
        if (closeWindow) {
            window_->close();
            window_.reset();
        } else {
            click(item("continueButton"));
            ASSERT_EQ(stepName(), "shortcut");
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_TRUE(std::none_of(alive.begin(), alive.end(), [](const auto& choice) {
            return !choice.isNull();
        })) << "the choices outlived their step";
        EXPECT_FALSE(events.anyAbout(choices, closed, QAccessible::ObjectShow))
            << "a choice of the closed list is reported shown";
        if (window_) window_->close();
        window_.reset();
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SetupViewTest, ShortcutStepShowsItsHeading) {
    open();
    goToStep("shortcut");
    EXPECT_TRUE(isShown(withText("Pick Your Shortcut")));
    EXPECT_TRUE(isShown(item("backButton")));
    snapshot("setup-shortcut.png");
}

TEST_F(SetupViewTest, OverlayStepPreselectsTheStoredChoiceAndWritesAPressedRow) {
    fixture_.app.defaults.set(kOverlayStyleStorageKey, "notch");
    fixture_.app.defaults.set(kNotchStyleStorageKey, "dropdownPill");
    fixture_.appState->hideMenuBarIcon.set(true);
    open();
    goToStep("overlayStyle");
    EXPECT_TRUE(isShown(withText("Choose Your Overlay")));
    const auto selected = [&](const char* value) {
        return item((std::string("overlayOption_") + value).c_str())->property("selected").toBool();
    };
    EXPECT_TRUE(selected("dropdownPill"));
    for (const char* other : {"minimalistNotch", "notchIsland", "floatingPill", "menuBarOnly"})
        EXPECT_FALSE(selected(other)) << other;
    // Only the menu-bar-only row warns, since the icon is hidden.
    const auto warning = [&](const char* value) {
        return findNamedItem(item((std::string("overlayOption_") + value).c_str()), "optionWarning");
    };
    EXPECT_TRUE(isShown(warning("menuBarOnly")));
    EXPECT_FALSE(warning("menuBarOnly")->property("text").toString().isEmpty());
    EXPECT_FALSE(isShown(warning("floatingPill")));

    click(item("overlayOption_minimalistNotch"));
    EXPECT_TRUE(selected("minimalistNotch"));
    EXPECT_FALSE(selected("dropdownPill"));
    EXPECT_EQ(fixture_.app.defaults.stringValue(kNotchStyleStorageKey), "minimalist");
    EXPECT_EQ(fixture_.overlayRefreshes, 1);
    snapshot("setup-overlay-style.png");

    // Continue writes nothing more.
    click(item("continueButton"));
    EXPECT_EQ(fixture_.overlayRefreshes, 1);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// A screen reader hears the overlay rows as radio buttons, the chosen one checked: as the step opens,
// after a click on another row or on the chosen one again, and after a choice made from the model.
TEST_F(SetupViewTest, ScreenReadersHearTheOverlayRowsAsRadioButtonsWithTheChosenOneChecked) {
    using ::testing::ElementsAre;
    testing::ScreenReader reader;
    fixture_.app.defaults.set(kOverlayStyleStorageKey, "notch");
    fixture_.app.defaults.set(kNotchStyleStorageKey, "dropdownPill");
    open();
    goToStep("overlayStyle");
    const auto checked = [&] {
        std::vector<QQuickItem*> rows;
        for (const char* value :
             {"minimalistNotch", "dropdownPill", "notchIsland", "floatingPill", "menuBarOnly"})
            rows.push_back(item((std::string("overlayOption_") + value).c_str()));
        return reader.checked(rows);
    };
    EXPECT_THAT(checked(), ElementsAre("Drop-down pill"));
    click(item("overlayOption_floatingPill"));
    EXPECT_THAT(checked(), ElementsAre("Floating pill"));
    click(item("overlayOption_floatingPill"));
    EXPECT_THAT(checked(), ElementsAre("Floating pill"));
    EXPECT_EQ(fixture_.app.defaults.stringValue(kOverlayStyleStorageKey), "pill");
    QMetaObject::invokeMethod(model(), "selectOverlayChoice", Q_ARG(QString, QStringLiteral("notchIsland")));
    QCoreApplication::processEvents();
    EXPECT_THAT(checked(), ElementsAre("Top-centre bar"));
}

TEST_F(SetupViewTest, OverlayStepWarningWhenTheIconIsHidden) {
    fixture_.app.defaults.set(kOverlayStyleStorageKey, "menu_bar_only");
    fixture_.appState->hideMenuBarIcon.set(true);
    open();
    goToStep("overlayStyle");
    // The last row, scrolled into view with the keyboard.
    QQuickItem* row = item("overlayOption_menuBarOnly");
    row->forceActiveFocus();
    auto* flickable = item("overlayOptions")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    flickable->setProperty("contentY", flickable->property("contentHeight").toDouble() - flickable->height());
    EXPECT_TRUE(row->property("selected").toBool());
    snapshot("setup-overlay-style-menu-bar-only.png");
}

// The five previews enlarged four times, one under the other, for a person to check the drawings.
TEST_F(SetupViewTest, OverlayPreviewsEnlarged) {
    open();
    goToStep("overlayStyle");
    auto* flickable = item("overlayOptions")->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    const int scale = 4;
    QImage sheet(110 * scale, 5 * (56 + 4) * scale, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int row = 0;
    for (const char* value :
         {"minimalistNotch", "dropdownPill", "notchIsland", "floatingPill", "menuBarOnly"}) {
        QQuickItem* preview =
            findNamedItem(item((std::string("overlayOption_") + value).c_str()), "overlayPreview");
        ASSERT_NE(preview, nullptr) << value;
        // Scrolled so the preview is in view.
        const QPointF inContent =
            preview->mapToItem(flickable->property("contentItem").value<QQuickItem*>(), QPointF());
        flickable->setProperty("contentY", std::max(0.0, inContent.y() - 10));
        QCoreApplication::processEvents();
        const QPointF topLeft = preview->mapToScene(QPointF());
        const QImage window = view_->grabWindow();
        const qreal ratio = view_->devicePixelRatio();
        const QImage cut = window.copy(QRectF(topLeft * ratio, QSizeF(110, 56) * ratio).toRect());
        painter.drawImage(QRect(0, row * (56 + 4) * scale, 110 * scale, 56 * scale), cut);
        ++row;
    }
    painter.end();
    testing::saveTestImage(sheet, "setup-overlay-previews.png");
}

TEST_F(SetupViewTest, OverlayRowsAreReachedWithTabAndChosenWithSpace) {
    open();
    goToStep("overlayStyle");
    QQuickItem* first = item("overlayOption_minimalistNotch");
    for (int i = 0; i < 12 && !first->hasActiveFocus(); ++i) pressKey(Qt::Key_Tab);
    ASSERT_TRUE(first->hasActiveFocus());
    pressKey(Qt::Key_Space);
    EXPECT_TRUE(first->property("selected").toBool());
    EXPECT_EQ(fixture_.app.defaults.stringValue(kNotchStyleStorageKey), "minimalist");
    EXPECT_TRUE(first->hasActiveFocus()) << "the keyboard stays on the chosen row";
}

TEST_F(SetupViewTest, ReadyStepSummarisesTheShortcutsThatAreSet) {
    fixture_.appState->setShortcut(ShortcutBinding::disabled(), ShortcutRole::Hold);
    open();
    goToStep("ready");
    EXPECT_TRUE(isShown(withText("You're All Set!")));
    EXPECT_FALSE(isShown(item("continueButton")));
    EXPECT_TRUE(isShown(item("getStartedButton")));
    EXPECT_TRUE(isShown(item("backButton")));
    const QVariantList rows = model()->property("readyRows").toList();
    ASSERT_FALSE(rows.isEmpty());
    for (const QVariant& row : rows)
        EXPECT_FALSE(row.toMap()["text"].toString().startsWith("Hold "))
            << row.toMap()["text"].toString().toStdString();
    EXPECT_TRUE(
        isShown(withText("Text is typed at your cursor — or offered to copy if no field is focused")));
    snapshot("setup-ready.png");
}

// GNOME without a status area or a shortcut service: the last step names what works there only.
TEST_F(SetupViewTest, ReadyStepOnADesktopWithoutTrayOrShortcutsSaysWhatWorksThere) {
    FakeStatusBar bar;
    bar.statusArea = false;
    DesktopShortcutsState state{DesktopShortcutsState::Route::Unavailable, {}, "", {}};
    state.commandShortcut = DesktopShortcutsState::CommandShortcut{true, "Ctrl+Alt+Space", ""};
    DesktopShortcutsStatus shortcuts(state);
    auto services = fixture_.services();
    services.statusBar = &bar;
    services.desktopShortcuts = &shortcuts;
    shell_ = std::make_unique<QtApplicationShell>(makeWindowContentProvider("Talvora Dev", services));
    open();
    goToStep("ready");
    EXPECT_TRUE(isShown(withText("Press Ctrl+Alt+Space to start and stop")));
    EXPECT_FALSE(model()->property("readyText").toString().contains("tray")) << "promises a tray icon";
    for (const QVariant& row : model()->property("readyRows").toList())
        EXPECT_FALSE(row.toMap()["text"].toString().startsWith("Hold ")) << "promises a key nothing can see";
    EXPECT_TRUE(model()
                    ->property("readyText")
                    .toString()
                    .startsWith("Start Talvora Dev again from your applications"));
    snapshot("setup-ready-gnome-no-tray.png");

    // Before the user added GNOME's shortcut: the Dashboard is the way to dictate.
    state.commandShortcut = DesktopShortcutsState::CommandShortcut{};
    shortcuts.update(state);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isShown(withText("Start and stop dictation from the Dashboard")));
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SetupViewTest, ReturnPressesTheDefaultButtonOnlyWhenItIsEnabled) {
    fixture_.app.permissions.microphone = MicrophoneAuthorization::NotDetermined;
    fixture_.app.permissions.accessibilityTrusted = false;
    open();
    pressKey(Qt::Key_Return);
    ASSERT_EQ(stepName(), "permissions");
    pressKey(Qt::Key_Return);
    EXPECT_EQ(stepName(), "permissions");
}

// The whole window driven as a person would: clicks and Return, from the welcome to "Get Started".
TEST_F(SetupViewTest, ARealDriveFromWelcomeToGetStarted) {
    fixture_.app.permissions.microphone = MicrophoneAuthorization::NotDetermined;
    fixture_.app.permissions.accessibilityTrusted = false;
    open();
    click(item("continueButton"));
    ASSERT_EQ(stepName(), "permissions");
    EXPECT_FALSE(isShown(item("continueAnywayButton")));

    // Grant Access: the controller asks the platform, whose answer comes back on the main thread.
    click(findNamedItem(item("microphoneRow"), "permissionButton"));
    ASSERT_EQ(fixture_.app.permissions.pendingMicrophoneRequests.size(), 1u);
    fixture_.app.permissions.pendingMicrophoneRequests[0](true);
    fixture_.app.main.runPending();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model()->property("micPermissionGranted").toBool());
    EXPECT_TRUE(isShown(item("continueAnywayButton")));
    EXPECT_FALSE(item("continueButton")->isEnabled());

    // The accessibility row's button asks; the poll sees the answer.
    fixture_.app.permissions.trustAfterPrompt = true;
    click(findNamedItem(item("accessibilityRow"), "permissionButton"));
    EXPECT_EQ(fixture_.app.permissions.accessibilityPrompts, 1);
    fixture_.app.main.advance(1.0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(item("continueButton")->isEnabled());

    pressKey(Qt::Key_Return);
    ASSERT_EQ(stepName(), "shortcut");
    click(item("continueButton"));
    ASSERT_EQ(stepName(), "overlayStyle");
    click(item("overlayOption_floatingPill"));
    click(item("continueButton"));
    ASSERT_EQ(stepName(), "ready");
    click(item("getStartedButton"));
    // A second press before the window has gone does not finish setup twice.
    click(item("getStartedButton"));
    ASSERT_TRUE(processEventsUntil([&] { return completed_ > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(completed_, 1);
    EXPECT_FALSE(completedDuringClick_)
        << "completing closes the window: it must wait until the click is handled";
    EXPECT_EQ(fixture_.app.defaults.stringValue(kOverlayStyleStorageKey), "pill");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SetupViewTest, ClosingTheWindowWhileRecordingAShortcutResumesTheShortcuts) {
    open();
    goToStep("shortcut");
    // The tap row of the shortcut step starts recording.
    auto* step = view_->rootContext()->contextProperty("shortcutStepModel").value<QObject*>();
    ASSERT_NE(step, nullptr);
    const auto rows = step->property("rows").value<QList<QObject*>>();
    ASSERT_EQ(rows.size(), 3);
    QMetaObject::invokeMethod(rows[1], "startCapture");
    EXPECT_TRUE(fixture_.appState->isCapturingShortcut);
    window_->close();
    EXPECT_FALSE(fixture_.appState->isCapturingShortcut);
}

} // namespace
} // namespace talvora
