#include "ShortcutCore/ShortcutKeyCode.h"
#include "context/UserTextInputAppStore.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/settings/ApplicationIconProvider.h"
#include "ui/settings/DebugSettingsModel.h"
#include "ui/settings/PillPositionPickerModel.h"
#include "ui/settings/ShortcutsInputSettingsModel.h"
#include "ui/shortcuts/AppStateShortcutSettings.h"
#include "ui/shortcuts/MouseButtonRowModel.h"
#include "ui/shortcuts/ShortcutEditorModel.h"
#include "ui/shortcuts/ShortcutWindowContext.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/TestSupport.h"
#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::collectItems;
using testing::isShownOpaque;
using testing::processEventsUntil;

// The page as the settings window shows it: over the real controller on fakes, with the shortcut
// recorders' models beside its own. The window is tall enough to show the whole page unscrolled.
class SettingsPageViewTest : public ::testing::Test {
protected:
    ~SettingsPageViewTest() override { view_.reset(); }

    void open(const char* source, QSize size = QSize(648, 2700)) {
        view_ = std::make_unique<QQuickView>();
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        auto services = fixture_.services();
        auto shortcuts = std::make_shared<ShortcutWindowContext>(
            *view_, std::make_shared<AppStateShortcutSettings>(services.appState));
        QQmlContext* context = view_->rootContext();
        context->setContextProperty(QStringLiteral("appDisplayName"), QStringLiteral("Talvora Dev"));
        view_->engine()->addImageProvider(QString::fromUtf8(kApplicationIconProvider),
                                          new ApplicationIconProvider);
        context->setContextProperty(
            QStringLiteral("shortcutsModel"),
            new ShortcutEditorModel(
                DictationShortcutEditor::Layout::Settings, shortcuts, [] { return true; }, view_.get()));
        context->setContextProperty(QStringLiteral("mouseButtonModel"),
                                    new MouseButtonRowModel(shortcuts, view_.get()));
        page_ = new ShortcutsInputSettingsModel("Talvora Dev",
                                                {services.appState, services.permissions,
                                                 services.alwaysPasteApps, services.installedApplication},
                                                view_.get());
        context->setContextProperty(QStringLiteral("shortcutsInputSettings"), page_);
        debug_ = new DebugSettingsModel(services.appState, view_.get());
        context->setContextProperty(QStringLiteral("debugSettings"), debug_);
        view_->setSource(QUrl(QString("qrc:/ui/settings/") + source));
        ASSERT_EQ(view_->status(), QQuickView::Ready) << [&] {
            std::string errors;
            for (const auto& e : view_->errors()) errors += e.toString().toStdString() + "\n";
            return errors;
        }();
        view_->resize(size);
        view_->show();
        ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        settle();
    }
    // Lets the window lay out and draw what changed (new rows are placed when a frame is drawn).
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        if (!view_ || !view_->isExposed()) return;
        testing::drawFrames(*view_, 1, std::chrono::seconds(1));
    }
    std::vector<QQuickItem*> named(const QString& name) {
        std::vector<QQuickItem*> found;
        collectItems(
            view_->contentItem(), [&](QQuickItem* item) { return item->objectName() == name; }, found);
        return found;
    }
    QQuickItem* one(const QString& name) {
        auto found = named(name);
        EXPECT_EQ(found.size(), 1u) << name.toStdString();
        return found.empty() ? nullptr : found.front();
    }
    // A real click in the middle of the item.
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, view_->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(view_.get(), &event);
        }
        settle();
    }
    void type(const QString& text) {
        for (QChar c : text) {
            const int key =
                c == '\n' ? static_cast<int>(Qt::Key_Return) : static_cast<int>(c.toUpper().unicode());
            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(t, key, Qt::NoModifier, c == '\n' ? QStringLiteral("\r") : QString(c));
                QCoreApplication::sendEvent(view_.get(), &event);
            }
        }
        settle();
    }
    std::vector<std::string> visibleItemsOfColumn() {
        std::vector<std::string> names;
        for (QQuickItem* child : one("shortcutsInputColumn")->childItems())
            if (child->isVisible() && !child->objectName().isEmpty())
                names.push_back(child->objectName().toStdString());
        return names;
    }
    // Whether the macro sheet is on screen (its items are in the window only while it is open).
    bool sheetShown() {
        auto titles = named("macroEditorTitle");
        return !titles.empty() && isShownOpaque(titles.front());
    }
    void picture(const std::string& name) { testing::saveViewPicture(*view_, name); }
    AppState& app() { return *fixture_.appState; }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    testing::TempDir folder_;
    std::unique_ptr<QQuickView> view_;
    ShortcutsInputSettingsModel* page_ = nullptr;
    DebugSettingsModel* debug_ = nullptr;
};

VoiceMacro macroRow(const char* command, const char* payload) {
    VoiceMacro m;
    m.command = command;
    m.payload = payload;
    return m;
}

TEST_F(SettingsPageViewTest, ShortcutsPageWithoutWarningsOpensOnTheDictationShortcuts) {
    app().hasAccessibility.set(true);
    open("ShortcutsInputSettingsView.qml");
    const auto items = visibleItemsOfColumn();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), "dictationShortcutsCard");
    EXPECT_TRUE(isShownOpaque(one("voiceMacrosEmpty")));
    EXPECT_FALSE(isShownOpaque(one("voiceMacrosList")));
    EXPECT_TRUE(isShownOpaque(one("alwaysPasteEmpty")));
    EXPECT_FALSE(isShownOpaque(one("alwaysPasteList")));
    picture("settings-shortcuts-input-empty.png");
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(SettingsPageViewTest, ShortcutsPageWithWarningsAppsAndMacros) {
    app().accessibilityLostAfterUpdate.set(true);
    app().hasAccessibility.set(false);
    app().hotkeyMonitoringErrorMessage.set(
        "Global shortcut monitoring could not start. Talvora Dev needs to see the keyboard for global "
        "shortcuts: an X11 session, your desktop's shortcut service, or membership of the input group.");
    app().shortcutStartDelay.set(0.075);
    app().shortcutStopDelay.set(0.25);
    app().setCommandModeEnabled(true);
    app().setCommandModeStyle(CommandModeStyle::Manual);
    app().setCommandModeManualModifier(CommandModeManualModifier::Command);
    const std::filesystem::path icon = folder_.path() / "terminal.png";
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(40, 44, 52));
        painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
        painter.setPen(QPen(QColor(120, 220, 120), 3));
        painter.drawLine(8, 12, 13, 16);
        painter.drawLine(13, 16, 8, 20);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(icon.string())));
    fixture_.installedApplications = {{"org.gnome.Terminal", {"Terminal", icon.string()}}};
    fixture_.app.dictation.alwaysPasteApps.add("org.gnome.Terminal");
    fixture_.app.dictation.alwaysPasteApps.add(
        "com.example.a-very-long-identifier.of-an-application.that-is-gone");
    app().voiceMacros.set(
        {macroRow("debugging prompt", "You are a careful debugger.\nList the failing cases first.\n"
                                      "Then the fix.\nThen the tests."),
         macroRow("sig", "Best,\nAda")});
    open("ShortcutsInputSettingsView.qml");

    const auto items = visibleItemsOfColumn();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0], "accessibilityLostBanner");
    EXPECT_EQ(items[1], "shortcutsBanner");
    EXPECT_EQ(items[2], "dictationShortcutsCard");
    EXPECT_TRUE(isShownOpaque(one("shortcutEngineError")));
    EXPECT_EQ(one("startDelayValue")->property("text").toString(), "75 ms");
    EXPECT_EQ(one("stopDelayValue")->property("text").toString(), "250 ms");
    EXPECT_EQ(named("alwaysPasteRow").size(), 2u);
    const auto icons = named("alwaysPasteIcon");
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_TRUE(processEventsUntil([&] { return icons[0]->property("status").toInt() == 1; }))
        << "the installed application's icon is drawn";
    EXPECT_FALSE(icons[1]->isVisible());
    EXPECT_EQ(named("voiceMacroRow").size(), 2u);
    // A long text shows its first two lines only.
    EXPECT_EQ(named("voiceMacroPayload")[0]->property("lineCount").toInt(), 2);
    EXPECT_TRUE(isShownOpaque(one("extraModifier")));
    EXPECT_FALSE(isShownOpaque(one("automaticStyleCaption")));
    picture("settings-shortcuts-input-sample.png");
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(SettingsPageViewTest, ClickingTheControlsChangesTheStoredSettings) {
    open("ShortcutsInputSettingsView.qml");
    auto& defaults = fixture_.app.defaults;

    // Mouse dictation off: the button row is dimmed and does not react until the switch is on.
    QQuickItem* row = one("mouseDictationButtonRow");
    EXPECT_FALSE(row->isEnabled());
    EXPECT_DOUBLE_EQ(row->opacity(), 0.5);
    click(one("mouseDictationSwitch"));
    EXPECT_TRUE(app().isMouseDictationEnabled());
    EXPECT_EQ(defaults.boolValue("mouse_dictation_enabled"), true);
    EXPECT_TRUE(row->isEnabled());
    EXPECT_DOUBLE_EQ(row->opacity(), 1.0);

    click(one("preserveClipboardSwitch"));
    EXPECT_EQ(defaults.boolValue("preserve_clipboard"), false);
    click(one("scratchThatSwitch"));
    EXPECT_EQ(defaults.boolValue("scratch_that_command_enabled"), false);

    // Ask off: the "Hey" row dims and the two switches below it are disabled but keep their values.
    click(one("wakeCommandsSwitch"));
    EXPECT_EQ(defaults.boolValue("wake_commands_enabled"), false);
    EXPECT_DOUBLE_EQ(one("heyWakePhraseRow")->opacity(), 0.5);
    EXPECT_FALSE(one("plainWakeWord")->isEnabled());
    EXPECT_FALSE(one("wakeScreenContext")->isEnabled());
    EXPECT_TRUE(app().wakeScreenContextEnabled());

    // Edit Mode: off leaves the style disabled; on and manual shows the modifier picker.
    EXPECT_FALSE(one("invocationStyleManual")->isEnabled());
    click(one("commandModeSwitch"));
    EXPECT_TRUE(app().isCommandModeEnabled());
    click(one("invocationStyleManual"));
    EXPECT_EQ(defaults.stringValue("command_mode_style"), "manual");
    EXPECT_TRUE(isShownOpaque(one("extraModifier")));
    EXPECT_FALSE(isShownOpaque(one("automaticStyleCaption")));
    click(one("invocationStyleAutomatic"));
    EXPECT_FALSE(isShownOpaque(one("extraModifier")));
    EXPECT_TRUE(isShownOpaque(one("automaticStyleCaption")));
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

// A screen reader hears the invocation styles as radio buttons, the chosen one checked: after a click
// on the other, a second click on the chosen one, Space, and a change made away from the page.
TEST_F(SettingsPageViewTest, ScreenReadersHearTheInvocationStylesAsRadioButtonsWithTheChosenOneChecked) {
    using ::testing::ElementsAre;
    testing::ScreenReader reader;
    open("ShortcutsInputSettingsView.qml");
    click(one("commandModeSwitch"));
    ASSERT_TRUE(app().isCommandModeEnabled());
    QQuickItem* styles = one("invocationStyle");
    EXPECT_EQ(reader.hear(styles).role, QAccessible::Grouping);
    const auto checked = [&] { return reader.checkedUnder(styles, "invocationStyle"); };
    EXPECT_THAT(checked(), ElementsAre("Invocation Style Automatic"));
    click(one("invocationStyleManual"));
    EXPECT_THAT(checked(), ElementsAre("Invocation Style Manual"));
    click(one("invocationStyleManual"));
    EXPECT_THAT(checked(), ElementsAre("Invocation Style Manual"));
    EXPECT_EQ(fixture_.app.defaults.stringValue("command_mode_style"), "manual");
    one("invocationStyleAutomatic")->forceActiveFocus(Qt::TabFocusReason);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(view_.get(), &space);
    }
    settle();
    EXPECT_THAT(checked(), ElementsAre("Invocation Style Automatic"));
    EXPECT_TRUE(one("invocationStyleAutomatic")->hasActiveFocus());
    app().setCommandModeStyle(CommandModeStyle::Manual);
    settle();
    EXPECT_THAT(checked(), ElementsAre("Invocation Style Manual"));
}

TEST_F(SettingsPageViewTest, DelaySliderStoresWholeSteps) {
    open("ShortcutsInputSettingsView.qml");
    QQuickItem* slider = one("startDelaySlider");
    ASSERT_TRUE(slider);
    // A click three tenths along the track.
    const QPointF at = slider->mapToScene(
        QPointF(slider->property("leftPadding").toReal() + 0.3 * slider->property("availableWidth").toReal(),
                slider->height() / 2));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, view_->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &event);
    }
    settle();
    const double stored = fixture_.app.defaults.doubleValue("shortcut_start_delay").value_or(-1);
    EXPECT_NEAR(stored, 0.15, 0.026);
    EXPECT_DOUBLE_EQ(stored * 40, std::round(stored * 40)) << "a whole number of 25 ms steps: " << stored;
    EXPECT_EQ(one("startDelayValue")->property("text").toString(),
              QString::number(app().shortcutStartDelayMilliseconds()) + " ms");
}

TEST_F(SettingsPageViewTest, MacroSheetAddsAMacroTypedByTheUserAndDeleteRemovesIt) {
    open("ShortcutsInputSettingsView.qml");
    click(one("addMacroButton"));
    ASSERT_TRUE(page_->macroEditorOpen());
    ASSERT_TRUE(processEventsUntil([&] { return sheetShown(); }));
    QQuickItem* title = one("macroEditorTitle");
    EXPECT_EQ(title->property("text").toString(), "Add Macro");
    QQuickItem* save = one("macroSaveButton");
    EXPECT_FALSE(save->isEnabled());

    type("  sig ");
    EXPECT_FALSE(save->isEnabled()) << "no text yet";
    one("macroPayloadField")->forceActiveFocus();
    type("Best,\nAda");
    EXPECT_TRUE(save->isEnabled());
    {
        // The sheet lies on the window's overlay, outside the page's own picture: the window is grabbed.
        settle();
        QQuickItem* sheet = one("macroEditorTitle")->parentItem()->parentItem();
        const QRectF area = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
        testing::saveTestImage(view_->grabWindow().copy(area.toAlignedRect().adjusted(-60, -60, 60, 60)),
                               "settings-voice-macro-editor.png");
    }
    EXPECT_TRUE(app().voiceMacros().empty()) << "nothing stored before Save";
    click(save);
    ASSERT_EQ(app().voiceMacros().size(), 1u);
    EXPECT_EQ(app().voiceMacros()[0].command, "sig");
    EXPECT_EQ(app().voiceMacros()[0].payload, "Best,\nAda");
    EXPECT_TRUE(processEventsUntil([&] { return !sheetShown(); }));
    EXPECT_EQ(named("voiceMacroRow").size(), 1u);
    // The list that replaced the empty state starts below the header with "Add Macro".
    QQuickItem* add = one("addMacroButton");
    EXPECT_LE(add->mapToScene(QPointF(0, add->height())).y(),
              one("voiceMacrosList")->mapToScene(QPointF(0, 0)).y());

    // Edit then Cancel: unchanged. Esc closes the sheet like Cancel.
    click(one("editMacroButton"));
    ASSERT_TRUE(page_->macroEditorOpen());
    EXPECT_TRUE(processEventsUntil([&] { return sheetShown(); }));
    EXPECT_EQ(one("macroEditorTitle")->property("text").toString(), "Edit Macro");
    EXPECT_EQ(one("macroCommandField")->property("text").toString(), "sig");
    type("x");
    for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent escape(t, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &escape);
    }
    settle();
    EXPECT_TRUE(processEventsUntil([&] { return !page_->macroEditorOpen(); }));
    EXPECT_EQ(app().voiceMacros()[0].command, "sig");
    // The sheet opens again after having been closed by Esc.
    click(one("addMacroButton"));
    ASSERT_TRUE(page_->macroEditorOpen());
    EXPECT_TRUE(processEventsUntil([&] { return sheetShown(); }));
    click(one("macroCancelButton"));
    EXPECT_TRUE(processEventsUntil([&] { return !sheetShown(); }));

    // Deleting asks first; Cancel keeps the macro.
    click(one("deleteMacroButton"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return !named("confirmTitle").empty() && isShownOpaque(named("confirmTitle")[0]); }));
    EXPECT_EQ(one("confirmTitle")->property("text").toString(),
              QString::fromUtf8("Delete the voice macro \u201csig\u201d?"));
    click(one("confirmCancelButton"));
    EXPECT_EQ(app().voiceMacros().size(), 1u);
    click(one("deleteMacroButton"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return !named("confirmButton").empty() && isShownOpaque(named("confirmButton")[0]); }));
    click(one("confirmButton"));
    EXPECT_TRUE(app().voiceMacros().empty());
    EXPECT_TRUE(isShownOpaque(one("voiceMacrosEmpty")));
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(SettingsPageViewTest, RemovingTheOnlyAlwaysPasteAppBringsBackTheEmptyText) {
    fixture_.app.dictation.alwaysPasteApps.add("kitty");
    open("ShortcutsInputSettingsView.qml");
    EXPECT_EQ(one("alwaysPasteTitle")->property("text").toString(), "kitty");
    EXPECT_EQ(one("alwaysPasteSubtitle")->property("text").toString(),
              QString::fromUtf8("Not installed \u2014 kitty"));
    click(one("alwaysPasteRemove"));
    EXPECT_TRUE(fixture_.app.dictation.alwaysPasteApps.bundleIDs().empty());
    EXPECT_TRUE(isShownOpaque(one("alwaysPasteEmpty")));
    EXPECT_FALSE(isShownOpaque(one("alwaysPasteList")));
}

TEST_F(SettingsPageViewTest, DebugPageRunsTheSimulatedOverlay) {
    open("DebugSettingsView.qml", QSize(648, 520));
    QQuickItem* button = one("debugOverlayButton");
    EXPECT_EQ(button->property("text").toString(), "Debug Overlay");
    click(button);
    EXPECT_TRUE(app().isDebugOverlayActive());
    EXPECT_EQ(button->property("text").toString(), "Stop Debug Overlay");
    click(one("showAfterDictationSwitch"));
    EXPECT_TRUE(app().debugShowsUpdateReminderAfterDictation());
    picture("settings-debug.png");
    click(one("showUpdateOverlayButton"));
    EXPECT_FALSE(app().isDebugOverlayActive()) << "the update notice replaces the running demo";
    EXPECT_EQ(button->property("text").toString(), "Debug Overlay");
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(SettingsPageViewTest, PillPositionGridStoresTheClickedPlace) {
    view_ = std::make_unique<QQuickView>();
    auto* model = new PillPositionPickerModel(fixture_.app.defaults, view_.get());
    view_->rootContext()->setContextProperty(QStringLiteral("pillPositions"), model);
    QQmlComponent component(view_->engine());
    component.setData("import QtQuick\nimport \"settings\"\nimport \"kit\"\n"
                      "Rectangle { width: 300; height: 230; color: Theme.windowBackground\n"
                      "  PillPositionPicker { x: 16; y: 16; model: pillPositions } }",
                      QUrl(QStringLiteral("qrc:/ui/PickerHost.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create(view_->rootContext()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    view_->setContent(QUrl(), &component, root);
    view_->resize(300, 230);
    view_->show();
    ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
    settle();

    auto accentBorders = [&] {
        std::vector<std::string> chosen;
        for (const char* raw :
             {"topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"})
            if (one(QString("pillPosition_") + raw)->property("selected").toBool()) chosen.push_back(raw);
        return chosen;
    };
    EXPECT_THAT(accentBorders(), ::testing::ElementsAre("bottom"));
    EXPECT_EQ(one("pillPositionCaption")->property("text").toString(), "Bottom center");
    click(one("pillPosition_right"));
    EXPECT_EQ(fixture_.app.defaults.stringValue("pill_position"), "right");
    EXPECT_THAT(accentBorders(), ::testing::ElementsAre("right"));
    EXPECT_EQ(one("pillPositionCaption")->property("text").toString(), "Middle right");
    picture("settings-pill-position.png");

    fixture_.app.defaults.set("pill_position", "nowhere");
    settle();
    EXPECT_THAT(accentBorders(), ::testing::IsEmpty());
    EXPECT_EQ(one("pillPositionCaption")->property("text").toString(), "Bottom center");
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST(SettingsWindowPagesTest, TheSettingsWindowGivesThePagesTheirModels) {
    testing::QtWarnings warnings;
    testing::WindowServicesFixture fixture;
    QtApplicationShell shell(makeWindowContentProvider("Talvora Dev", fixture.services()));
    WindowRequest request;
    request.content = WindowContent::Settings;
    request.title = "Talvora Dev";
    request.contentWidth = request.minimumWidth = 860;
    request.contentHeight = request.minimumHeight = 620;
    auto window = shell.makeWindow(request);
    QQuickView* view = static_cast<QtWindow&>(*window).view();
    for (const char* name : {"shortcutsInputSettings", "debugSettings"})
        EXPECT_NE(view->rootContext()->contextProperty(name).value<QObject*>(), nullptr) << name;
}

} // namespace
} // namespace talvora
