#include "ShortcutCore/ShortcutKeyCode.h"
#include "ui/settings/ShortcutsInputSettingsModel.h"
#include "ui/shortcuts/DesktopShortcutsNote.h"
#include "ui/shortcuts/MouseButtonRowModel.h"
#include "ui/shortcuts/ShortcutEditorModel.h"
#include "ui/shortcuts/ShortcutRowModel.h"
#include "ui/shortcuts/ShortcutWindowContext.h"
#include "ui/support/FakeShortcutSettings.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/ScreenReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace K = ShortcutKeyCode;
using testing::processEventsUntil;

// Hold on Fn, toggle on Command + Fn, no paste again, cancel on Esc; mouse dictation on button 4.
using StandardSettings = testing::StandardShortcutSettings;
using testing::collectItems;
using testing::isShownOpaque;

struct XKey {
    int qtKey;
    quint32 xKeyCode, keysym;
};
constexpr XKey kControlKey{Qt::Key_Control, 37, XK_Control_L};
constexpr XKey kLetterK{Qt::Key_K, 45, XK_k};
constexpr XKey kF5Key{Qt::Key_F5, 71, XK_F5};
constexpr XKey kReturnKey{Qt::Key_Return, 36, XK_Return};

class ShortcutViewsTest : public ::testing::Test {
protected:
    ~ShortcutViewsTest() override { view_.reset(); }

    void open(const char* source, QSize size, bool setup = false) {
        view_ = std::make_unique<QQuickView>();
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        context_ = std::make_shared<ShortcutWindowContext>(*view_, settings_);
        editor_ = new ShortcutEditorModel(
            setup ? DictationShortcutEditor::Layout::SetupStep : DictationShortcutEditor::Layout::Settings,
            context_, [this] { return keyboardSettingsOpen_; }, view_.get());
        mouse_ = new MouseButtonRowModel(context_, view_.get());
        QQmlContext* root = view_->rootContext();
        root->setContextProperty(QStringLiteral("shortcutsModel"), editor_);
        root->setContextProperty(QStringLiteral("shortcutStepModel"), editor_);
        root->setContextProperty(QStringLiteral("mouseButtonModel"), mouse_);
        // The rest of the Shortcuts & Input page, over a controller of its own.
        root->setContextProperty(
            QStringLiteral("shortcutsInputSettings"),
            new ShortcutsInputSettingsModel(
                "Talvora", {*pageServices_.appState, pageServices_.app.permissions}, view_.get()));
        if (setup) {
            // The step as the setup window lays it out: on the window's background, 40 points in.
            QQmlComponent component(view_->engine());
            component.setData("import QtQuick\nimport \"../kit\"\n"
                              "Rectangle { color: Theme.windowBackground; width: 520; height: 620\n"
                              "  SetupShortcutStep { x: 40; y: 32; width: parent.width - 80 } }",
                              QUrl(QString::fromUtf8(source)));
            auto* root = qobject_cast<QQuickItem*>(component.create());
            ASSERT_NE(root, nullptr) << component.errorString().toStdString();
            view_->setContent(QUrl(), nullptr, root);
        } else {
            view_->setSource(QUrl(QString::fromUtf8(source)));
        }
        for (const auto& error : view_->errors()) ADD_FAILURE() << error.toString().toStdString();
        if (!setup) {
            ASSERT_EQ(view_->status(), QQuickView::Ready);
        }
        view_->resize(size);
        view_->show();
        ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
    }
    void openSettings() { open("qrc:/ui/settings/ShortcutsInputSettingsView.qml", QSize(680, 1010)); }

    std::vector<QQuickItem*> withText(const QString& text) {
        std::vector<QQuickItem*> found;
        collectItems(
            view_->rootObject(), [&](QQuickItem* item) { return item->property("text").toString() == text; },
            found);
        return found;
    }
    // The innermost visible item showing `text` (a control and its label both carry it).
    QQuickItem* visibleText(const QString& text) {
        QQuickItem* last = nullptr;
        for (QQuickItem* item : withText(text))
            if (isShownOpaque(item)) last = item;
        return last;
    }
    std::vector<QQuickItem*> named(const QString& name) {
        std::vector<QQuickItem*> found;
        collectItems(
            view_->rootObject(), [&](QQuickItem* item) { return item->objectName() == name; }, found);
        return found;
    }
    void key(const XKey& k, bool press) {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, k.qtKey, Qt::NoModifier, k.xKeyCode,
                        k.keysym, 0);
        QCoreApplication::sendEvent(view_.get(), &event);
    }
    void tap(const XKey& k) {
        key(k, true);
        key(k, false);
    }
    void click(QQuickItem* button) {
        ASSERT_NE(button, nullptr);
        QMetaObject::invokeMethod(button, "clicked");
    }
    void settle() {
        bool done = false;
        QMetaObject::invokeMethod(
            view_.get(), [&] { done = true; }, Qt::QueuedConnection);
        processEventsUntil([&] { return done; });
    }

    testing::QtWarnings warnings_;
    std::shared_ptr<StandardSettings> settings_ = std::make_shared<StandardSettings>();
    bool keyboardSettingsOpen_ = false;
    testing::WindowServicesFixture pageServices_;
    std::unique_ptr<QQuickView> view_;
    std::shared_ptr<ShortcutWindowContext> context_;
    ShortcutEditorModel* editor_ = nullptr;
    MouseButtonRowModel* mouse_ = nullptr;
};

TEST_F(ShortcutViewsTest, EditorShowsTheFourRolesTheIntroAndTheFnHint) {
    openSettings();
    for (const char* text : {"Push to talk", "Hands-free mode", "Paste again", "Cancel",
                             "Stop hands-free dictation without pasting", DictationShortcutEditor::kIntroText,
                             DictationShortcutEditor::kSettingsFnHint, "Open Keyboard Settings",
                             "Enable mouse dictation", "Button 4", "Hold this button to dictate.", "Change…"})
        EXPECT_NE(visibleText(QString::fromUtf8(text)), nullptr) << text;
    EXPECT_EQ(visibleText(DictationShortcutEditor::kBothDisabledWarning), nullptr);
    EXPECT_NE(visibleText("Add shortcut"), nullptr) << "paste again is disabled: its chip offers to add one";
    testing::saveViewPicture(*view_, "shortcut-editor-idle.png");

    // The desktop has no keyboard settings to open: the editor says so.
    click(named("openKeyboardSettingsButton").at(0));
    EXPECT_NE(visibleText(DictationShortcutEditor::kNoKeyboardSettings), nullptr);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutViewsTest, RecordingFromTheWindowKeysShowsThePendingBindingAndSavesOnReturn) {
    openSettings();
    click(named("shortcutChip").at(0));
    EXPECT_TRUE(settings_->isCapturing) << "global shortcuts pause while recording";
    EXPECT_NE(visibleText("Press the shortcut you want to use."), nullptr);
    EXPECT_NE(visibleText("Recording…"), nullptr);

    key(kControlKey, true);
    tap(kLetterK);
    key(kControlKey, false);
    settle();
    EXPECT_NE(visibleText("Press Esc or Return to save."), nullptr);
    EXPECT_NE(visibleText("Ctrl"), nullptr);
    EXPECT_NE(visibleText("K"), nullptr);
    QQuickItem* save = named("saveButton").at(0);
    EXPECT_TRUE(save->isEnabled());
    testing::saveViewPicture(*view_, "shortcut-editor-recording.png");

    key(kReturnKey, true);
    key(kReturnKey, false);
    settle();
    EXPECT_EQ(settings_->bindings[ShortcutRole::Hold].keyCode, K::kK);
    EXPECT_EQ(settings_->bindings[ShortcutRole::Hold].modifiers, ShortcutModifiers::control());
    EXPECT_FALSE(settings_->isCapturing);
    EXPECT_EQ(visibleText("Press Esc or Return to save."), nullptr);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutViewsTest, ARefusedBindingShowsItsMessageUnderItsRow) {
    settings_->refusals[ShortcutRole::Toggle] = "Hold and tap shortcuts must be distinct.";
    openSettings();
    click(named("shortcutChip").at(1));
    tap(kF5Key);
    tap(kReturnKey);
    settle();
    QQuickItem* message = visibleText("Hold and tap shortcuts must be distinct.");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(settings_->bindings[ShortcutRole::Toggle], ShortcutBinding::defaultToggle());
    std::vector<QQuickItem*> messages;
    for (QQuickItem* item : named("validationMessage"))
        if (isShownOpaque(item)) messages.push_back(item);
    EXPECT_EQ(messages.size(), 1u) << "only the toggle row shows it";
    testing::saveViewPicture(*view_, "shortcut-editor-refused.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutViewsTest, BothDictationShortcutsDisabledWarns) {
    settings_->bindings[ShortcutRole::Hold] = ShortcutBinding::disabled();
    settings_->bindings[ShortcutRole::Toggle] = ShortcutBinding::disabled();
    settings_->bindings[ShortcutRole::CopyAgain] = ShortcutBinding::forPreset(ShortcutPreset::F5);
    openSettings();
    EXPECT_NE(visibleText(DictationShortcutEditor::kBothDisabledWarning), nullptr);
    EXPECT_EQ(visibleText(DictationShortcutEditor::kSettingsFnHint), nullptr);
    testing::saveViewPicture(*view_, "shortcut-editor-both-disabled.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutViewsTest, MouseRowWaitsForAnExtraButtonOverTheWindow) {
    openSettings();
    click(named("mouseButtonAction").at(0));
    EXPECT_NE(visibleText("Waiting for a mouse button…"), nullptr);
    EXPECT_NE(visibleText(MouseButtonRecorder::kWaitingHint), nullptr);
    EXPECT_NE(visibleText("Cancel"), nullptr);
    EXPECT_TRUE(settings_->isCapturing);
    testing::saveViewPicture(*view_, "mouse-row-waiting.png");

    const QPointF at(40, 40);
    testing::sendClick(view_.get(), at, Qt::MiddleButton);
    settle();
    EXPECT_EQ(settings_->mouseButton, 2);
    EXPECT_NE(visibleText("Middle Button"), nullptr);
    EXPECT_NE(visibleText("Hold this button to dictate."), nullptr);
    EXPECT_FALSE(settings_->isCapturing);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutViewsTest, MouseRowIsDimmedWhileMouseDictationIsOffAndAnUnusableButtonIsNamed) {
    settings_->mouseEnabled = false;
    settings_->mouseButton = 1;
    openSettings();
    QQuickItem* row = named("mouseDictationButtonRow").at(0);
    EXPECT_FALSE(row->isEnabled());
    EXPECT_DOUBLE_EQ(row->opacity(), 0.5);
    EXPECT_NE(visibleText("Unsupported button"), nullptr);
    QQuickItem* toggle = named("mouseDictationSwitch").at(0);
    QMetaObject::invokeMethod(toggle, "toggle");
    QMetaObject::invokeMethod(toggle, "toggled");
    EXPECT_TRUE(settings_->mouseEnabled);
    EXPECT_TRUE(row->isEnabled());
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutViewsTest, HidingTheWindowWhileRecordingResumesTheGlobalShortcuts) {
    openSettings();
    click(named("shortcutChip").at(2));
    ASSERT_TRUE(settings_->isCapturing);
    view_->hide();
    EXPECT_FALSE(settings_->isCapturing);
    EXPECT_FALSE(editor_->row(ShortcutRole::CopyAgain)->recording());
}

TEST_F(ShortcutViewsTest, OptionsMenuOffersPresetsAndDisableAndPicksOne) {
    settings_->saved[ShortcutRole::Hold] = ShortcutBinding{
        K::kK, "K", ShortcutModifiers::control(), ShortcutBindingKind::Key, std::nullopt, std::nullopt};
    openSettings();
    click(named("optionsButton").at(0));
    settle();
    // The menu is a popup: it lies in the window's overlay, not under the page.
    std::vector<QQuickItem*> items;
    collectItems(
        view_->contentItem(), [](QQuickItem* item) { return item->inherits("QQuickMenuItem"); }, items);
    std::vector<std::string> titles;
    for (QQuickItem* item : items)
        if (isShownOpaque(item)) titles.push_back(item->property("text").toString().toStdString());
    EXPECT_THAT(titles, ::testing::ElementsAre("Record Shortcut…", "", "Fn", "Right Alt", "F5", "",
                                               "Use “Ctrl + K”", "", "Disable"));
    testing::saveTestImage(view_->grabWindow(), "shortcut-row-menu.png");
    for (QQuickItem* item : items)
        if (item->property("text").toString() == "F5") QMetaObject::invokeMethod(item, "triggered");
    settle();
    EXPECT_EQ(settings_->bindings[ShortcutRole::Hold], ShortcutBinding::forPreset(ShortcutPreset::F5));
    EXPECT_FALSE(settings_->isCapturing) << "a menu choice does not record";
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// The options menu opened and closed, then its items go: the shortcut changes (the items are rebuilt for
// the new one) or the window goes. An item hidden only because its menu is closed must not be reported shown
// as it goes (taken out of the closed menu, or out of it in its own destructor, it looks shown for a moment):
// a listening screen reader would be sent an item on its way to destruction, which brings the application
// down.
TEST_F(ShortcutViewsTest, OptionsOfAClosedMenuAreNeverReportedShownAsTheyGo) {
    testing::ScreenReader reader;
    struct Case {
        const char* what;
        std::function<void()> take;
    };
    const Case cases[] = {
        {"shortcut recorded",
         [this] {
             click(named("shortcutChip").at(0));
             tap(kF5Key);
             tap(kReturnKey);
             settle();
             ASSERT_EQ(settings_->bindings[ShortcutRole::Hold].keyCode, K::kF5);
         }},
        {"window gone", [this] { view_.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::AccessibilityEvents events;
        openSettings();
        if (!QAccessible::isActive()) GTEST_SKIP() << "this platform has no accessibility bridge to tell";
        QQuickItem* button = named("optionsButton").at(0);
        click(button);
        QObject* menu = button->findChild<QObject*>(QStringLiteral("optionsMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return menu->property("opened").toBool(); }));
        // The menu is a popup: its items lie in the window's overlay.
        std::vector<QQuickItem*> items;
        collectItems(
            view_->contentItem(), [](QQuickItem* item) { return item->inherits("QQuickMenuItem"); }, items);
        ASSERT_GE(items.size(), 3u);
        const std::set<const QObject*> options(items.begin(), items.end());
        std::vector<QPointer<QQuickItem>> alive(items.begin(), items.end());
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(processEventsUntil([&] { return !menu->property("visible").toBool(); }))
            << "the menu stayed open";
        settle();
        ASSERT_TRUE(events.anyAbout(options)) << "no event told of the options";

        const std::size_t closed = events.events().size();
        c.take();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_TRUE(std::none_of(alive.begin(), alive.end(), [](const auto& item) { return !item.isNull(); }))
            << "the options outlived their menu";
        EXPECT_FALSE(events.anyAbout(options, closed, QAccessible::ObjectShow))
            << "an option of the closed menu is reported shown";
        view_.reset();
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutViewsTest, SetupStepShowsThreeRecordersAndTheFnHint) {
    open("qrc:/ui/setup/ShortcutStepHost.qml", QSize(520, 620), true);
    EXPECT_NE(visibleText("Pick Your Shortcut"), nullptr);
    EXPECT_NE(visibleText("Push to talk"), nullptr);
    EXPECT_NE(visibleText("Paste again"), nullptr);
    EXPECT_EQ(visibleText("Cancel"), nullptr) << "setup leaves the cancel key alone";
    EXPECT_NE(visibleText(DictationShortcutEditor::kSetupFnHint), nullptr);
    EXPECT_EQ(visibleText(DictationShortcutEditor::kIntroText), nullptr);

    // One recorder at a time here too.
    click(named("shortcutChip").at(0));
    tap(kF5Key);
    settle();
    click(named("shortcutChip").at(1));
    EXPECT_FALSE(editor_->row(ShortcutRole::Hold)->recording());
    EXPECT_TRUE(editor_->row(ShortcutRole::Toggle)->recording());
    testing::saveViewPicture(*view_, "setup-shortcut-step.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// On a desktop that owns the keys, both editors say so under their rows and follow what it reports.
TEST_F(ShortcutViewsTest, EditorsShowWhatTheDesktopDoesWithTheShortcuts) {
    for (bool setup : {false, true}) {
        SCOPED_TRACE(setup ? "setup" : "settings");
        if (setup)
            open("qrc:/ui/setup/ShortcutStepHost.qml", QSize(520, 620), true);
        else
            openSettings();
        EXPECT_FALSE(isShownOpaque(named("desktopNote").at(0))) << "nothing to say in an X11 session";
        auto chip = [&](ShortcutRole role) { return editor_->row(role)->keyCaps(); };
        const QStringList recordedHold = chip(ShortcutRole::Hold);
        const QStringList recordedToggle = chip(ShortcutRole::Toggle);

        DesktopShortcutsStatus status({DesktopShortcutsState::Route::DesktopPortal,
                                       {{"hold", "", "Ctrl+Alt+D"}, {"toggle", "", ""}},
                                       "",
                                       true});
        editor_->showDesktopShortcuts(&status, "Talvora");
        settle();
        QQuickItem* note = named("desktopNote").at(0);
        ASSERT_TRUE(isShownOpaque(note));
        const QString text = note->property("text").toString();
        EXPECT_TRUE(text.contains("Push to talk: Ctrl+Alt+D")) << text.toStdString();
        EXPECT_TRUE(text.contains("Hands-free mode: no key assigned")) << text.toStdString();
        // Each recorder says what the desktop made of it.
        auto rowKey = [&](ShortcutRole role) { return editor_->row(role)->desktopKey().toStdString(); };
        EXPECT_EQ(rowKey(ShortcutRole::Hold), "Your desktop: Ctrl+Alt+D");
        EXPECT_EQ(rowKey(ShortcutRole::Toggle), "Your desktop assigned no key to this shortcut");
        EXPECT_TRUE(editor_->row(ShortcutRole::Toggle)->desktopKeyMissing());
        EXPECT_TRUE(isShownOpaque(named("desktopKey").at(0)));
        // The chip shows the key that works, the desktop's; without one, what was recorded.
        EXPECT_EQ(chip(ShortcutRole::Hold), (QStringList{"Ctrl", "Alt", "D"}));
        EXPECT_EQ(editor_->row(ShortcutRole::Hold)->chipStyle(), "keys");
        EXPECT_EQ(chip(ShortcutRole::Toggle), recordedToggle);
        testing::saveViewPicture(*view_, setup ? "setup-shortcut-step-desktop-keys.png"
                                               : "shortcut-editor-desktop-keys.png");

        // The user picks a key in the desktop's settings; then the service goes away.
        auto state = status.state();
        state.triggers[1].triggerDescription = "Meta+Space";
        status.update(state);
        settle();
        EXPECT_TRUE(note->property("text").toString().contains("Hands-free mode: Meta+Space"));
        EXPECT_EQ(chip(ShortcutRole::Toggle), (QStringList{"Meta", "Space"}));
        state.problem = "the desktop portal stopped";
        status.update(state);
        settle();
        EXPECT_TRUE(note->property("text").toString().contains("the desktop portal stopped"));
        EXPECT_EQ(chip(ShortcutRole::Hold), recordedHold) << "the desktop's keys are no longer known";
        testing::saveViewPicture(*view_,
                                 setup ? "setup-shortcut-step-desktop.png" : "shortcut-editor-desktop.png");
        editor_->showDesktopShortcuts(nullptr, "Talvora");
        settle();
        EXPECT_FALSE(isShownOpaque(note));
        EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
    }
}

TEST_F(ShortcutViewsTest, WhereNothingSeesTheKeysTheDesktopsOwnShortcutIsOfferedAndThenNamed) {
    for (bool setup : {false, true}) {
        SCOPED_TRACE(setup ? "setup" : "settings");
        if (setup)
            open("qrc:/ui/setup/ShortcutStepHost.qml", QSize(520, 620), true);
        else
            openSettings();
        DesktopShortcutsState state{DesktopShortcutsState::Route::Unavailable, {}, "", {}};
        state.commandShortcut = DesktopShortcutsState::CommandShortcut{};
        DesktopShortcutsStatus status(state);
        int adds = 0;
        editor_->showDesktopShortcuts(&status, "Talvora", [&] { ++adds; });
        settle();
        QQuickItem* button = named("addDesktopShortcutButton").at(0);
        ASSERT_TRUE(isShownOpaque(button));
        EXPECT_TRUE(
            named("desktopNote").at(0)->property("text").toString().contains("Add Keyboard Shortcut"));
        testing::saveViewPicture(*view_, setup ? "setup-shortcut-step-gnome-offer.png"
                                               : "shortcut-editor-gnome-offer.png");
        click(button);
        EXPECT_EQ(adds, 1);

        // The desktop took it: the key is named and nothing more is offered.
        state.commandShortcut = DesktopShortcutsState::CommandShortcut{true, "Ctrl+Alt+Space", ""};
        status.update(state);
        settle();
        EXPECT_FALSE(isShownOpaque(button));
        EXPECT_TRUE(named("desktopNote")
                        .at(0)
                        ->property("text")
                        .toString()
                        .startsWith("Press Ctrl+Alt+Space to start dictating and again to stop."));
        testing::saveViewPicture(*view_, setup ? "setup-shortcut-step-gnome-added.png"
                                               : "shortcut-editor-gnome-added.png");
        editor_->addDesktopShortcut();
        EXPECT_EQ(adds, 1) << "added again once the desktop has it";
        editor_->showDesktopShortcuts(nullptr, "Talvora");
        settle();
        EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
    }
}

TEST(DesktopShortcutsNoteTest, TheDesktopsOwnShortcutIsDescribedInEachState) {
    using Route = DesktopShortcutsState::Route;
    using Command = DesktopShortcutsState::CommandShortcut;
    struct Case {
        const char* name;
        Command command;
        bool warning;
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {"offered", {}, true, {"Add Keyboard Shortcut", "Ctrl+Alt+Space", "again to stop", "input group"}},
        {"added",
         {true, "Super+F9", ""},
         false,
         {"Press Super+F9 to start dictating", "Custom Shortcuts", "hold a key while you talk",
          "input group"}},
        {"added without a key", {true, "", ""}, true, {"has no key yet", "Custom Shortcuts"}},
        {"failed",
         {false, "", "the settings are read-only"},
         true,
         {"(the settings are read-only)", "--toggle-dictation"}},
    };
    for (const auto& c : cases) {
        DesktopShortcutsState state{Route::Unavailable, {}, "", false, c.command};
        const auto note = DesktopShortcutsNote::of(state, "Talvora");
        EXPECT_EQ(note.isWarning, c.warning) << c.name;
        for (const char* part : c.parts) EXPECT_THAT(note.text, ::testing::HasSubstr(part)) << c.name;
        EXPECT_THAT(note.text, ::testing::Not(::testing::HasSubstr("tray icon"))) << c.name;
    }
}

TEST(DesktopShortcutsNoteTest, EachRouteSaysWhatTheUserCanDo) {
    using Route = DesktopShortcutsState::Route;
    EXPECT_EQ(DesktopShortcutsNote::of({Route::KeyboardGrabs, {}, ""}, "Talvora").text, "");

    // Before the desktop answered nothing is claimed about the keys.
    auto waiting = DesktopShortcutsNote::of({Route::DesktopPortal, {{"hold", "", ""}}, ""}, "Talvora");
    EXPECT_FALSE(waiting.isWarning);
    EXPECT_THAT(waiting.text, ::testing::HasSubstr("waiting for it to say which keys it assigned"));
    EXPECT_THAT(waiting.text, ::testing::Not(::testing::HasSubstr("no key assigned")));

    auto portal =
        DesktopShortcutsNote::of({Route::DesktopPortal,
                                  {{"hold", "", "F5"}, {"paste-again", "", ""}, {"cancel", "", "Pause"}},
                                  "",
                                  true},
                                 "Talvora");
    EXPECT_FALSE(portal.isWarning);
    EXPECT_THAT(portal.text, ::testing::HasSubstr("Your desktop manages the global shortcuts"));
    EXPECT_THAT(portal.text,
                ::testing::HasSubstr("\nPush to talk: F5\nPaste again: no key assigned\nCancel: Pause"));
    EXPECT_THAT(portal.text, ::testing::HasSubstr("keyboard shortcut settings"));
    EXPECT_THAT(portal.text, ::testing::HasSubstr("look for Talvora"));

    // The desktop assigned no key that starts a dictation: said as a warning, with where to assign one.
    auto noKey = DesktopShortcutsNote::of(
        {Route::DesktopPortal, {{"hold", "", ""}, {"toggle", "", ""}, {"cancel", "", "Pause"}}, "", true},
        "Talvora");
    EXPECT_TRUE(noKey.isWarning);
    EXPECT_THAT(noKey.text,
                ::testing::HasSubstr("Push to talk: no key assigned\nHands-free mode: no key assigned"));
    EXPECT_THAT(noKey.text,
                ::testing::HasSubstr("No key starts a dictation yet: assign one in your desktop's "
                                     "keyboard shortcut settings, under Talvora."));

    // Where the desktop lists the shortcuts under a name of its own (KDE: the session's token), the notes
    // say that name, in the settings that desktop has.
    DesktopShortcutsState listed{Route::DesktopPortal, {{"hold", "", "Meta+H"}}, "", true};
    listed.listedAs = "Talvora_Dev";
    listed.desktop = DesktopKind::KDE;
    EXPECT_THAT(DesktopShortcutsNote::of(listed, "Talvora Dev").text,
                ::testing::HasSubstr("To change a key, open System Settings \u25B8 Shortcuts and look for "
                                     "Talvora_Dev."));
    listed.triggers.front().triggerDescription.clear();
    listed.desktop = DesktopKind::GNOME;
    EXPECT_THAT(DesktopShortcutsNote::of(listed, "Talvora Dev").text,
                ::testing::HasSubstr("assign one in GNOME's Settings \u25B8 Keyboard \u25B8 Keyboard "
                                     "Shortcuts, under Talvora_Dev."));

    auto failed = DesktopShortcutsNote::of(
        {Route::DesktopPortal, {{"hold", "", "F5"}}, "the request was dismissed"}, "Talvora");
    EXPECT_TRUE(failed.isWarning);
    EXPECT_THAT(failed.text, ::testing::HasSubstr("(the request was dismissed)"));
    EXPECT_THAT(failed.text, ::testing::HasSubstr("tray icon or the top-centre bar"));

    auto devices = DesktopShortcutsNote::of({Route::InputDevices, {}, ""}, "Talvora");
    EXPECT_FALSE(devices.isWarning);
    EXPECT_THAT(devices.text, ::testing::HasSubstr("also reach the application in front"));

    auto unavailable = DesktopShortcutsNote::of({Route::Unavailable, {}, ""}, "Talvora");
    EXPECT_TRUE(unavailable.isWarning);
    for (const char* part : {"unavailable in this session", "input group", "sudo usermod -aG input $USER",
                             "log out and back in", "tray icon or the top-centre bar"})
        EXPECT_THAT(unavailable.text, ::testing::HasSubstr(part));
}

} // namespace
} // namespace talvora
