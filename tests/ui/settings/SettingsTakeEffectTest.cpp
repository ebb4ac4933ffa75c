#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/Uuid.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayStyle.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/qt/QtTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickView>

#include "platform/linux/X11Headers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::processEventsUntil;

// The settings window as the application opens it, over the real controller on fakes, worked with
// real mouse and key events: a change made on a page reaches the running controller at once.
class SettingsTakeEffectTest : public ::testing::Test {
protected:
    SettingsTakeEffectTest() : shell_(makeWindowContentProvider("Talvora Dev", fixture_.services())) {
        fixture_.appState->startHotkeyMonitoring();
    }
    ~SettingsTakeEffectTest() override {
        if (window_) window_->close();
    }

    // Opens the window on `tab` and waits until the item named `ready` is on it.
    void openOn(SettingsTab tab, const char* ready) {
        app().selectedSettingsTab.set(tab);
        WindowRequest request;
        request.content = WindowContent::Settings;
        request.title = "Talvora Dev";
        request.contentWidth = request.minimumWidth = 860;
        request.contentHeight = request.minimumHeight = 1400;
        window_ = shell_.makeWindow(request);
        view_ = static_cast<QtWindow&>(*window_).view();
        view_->show();
        ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        ASSERT_TRUE(processEventsUntil([&] { return findNamedItem(view_->rootObject(), ready) != nullptr; }))
            << ready;
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QQuickItem* item(const char* name, QQuickItem* under = nullptr) {
        QQuickItem* found = findNamedItem(under ? under : view_->rootObject(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A real click in the middle of the item.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        ASSERT_TRUE(view_->contentItem()->contains(at)) << "the item lies outside the window";
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, view_->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(view_, &event);
        }
        settle();
    }
    // A key as the X server reports it: the Qt key with its native key code and keysym.
    void key(int qtKey, quint32 xKeyCode, quint32 keysym) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, qtKey, Qt::NoModifier, xKeyCode, keysym, 0);
            QCoreApplication::sendEvent(view_, &event);
        }
        settle();
    }
    AppState& app() { return *fixture_.appState; }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    QtApplicationShell shell_;
    std::shared_ptr<Window> window_;
    QQuickView* view_ = nullptr;
};

TEST_F(SettingsTakeEffectTest, ARecordedShortcutIsWhatTheRunningShortcutMonitorListensFor) {
    openOn(SettingsTab::Shortcuts, "shortcutChip");
    ASSERT_TRUE(app().hotkeyManager().isRunning());
    ASSERT_NE(app().hotkeyManager().configuration().hold.keyCode, ShortcutKeyCode::kF7);

    click(item("shortcutChip"));
    ASSERT_TRUE(app().isCapturingShortcut) << "clicking the chip starts recording";
    key(Qt::Key_F7, 73, XK_F7);
    key(Qt::Key_Return, 36, XK_Return);

    EXPECT_FALSE(app().isCapturingShortcut);
    ASSERT_TRUE(app().hotkeyManager().isRunning()) << "the monitor runs again after recording";
    const ShortcutBinding& hold = app().hotkeyManager().configuration().hold;
    EXPECT_EQ(hold.keyCode, ShortcutKeyCode::kF7);
    EXPECT_EQ(hold, app().holdShortcut()) << "the monitor holds what the controller stored";
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(SettingsTakeEffectTest, AChosenOverlayStyleIsWhatTheOverlaysReadAndTheIslandIsRefreshed) {
    struct Case {
        const char* row;
        OverlayStyle style;
        std::optional<NotchIslandVariant> variant; // for the island styles
    };
    openOn(SettingsTab::OverlaySound, "overlayOption_floatingPill");
    for (const Case& c : std::vector<Case>{
             {"overlayOption_dropdownPill", OverlayStyle::Notch, NotchIslandVariant::DropdownPill},
             {"overlayOption_menuBarOnly", OverlayStyle::MenuBarOnly, std::nullopt},
             {"overlayOption_minimalistNotch", OverlayStyle::Notch, NotchIslandVariant::Minimalist},
             {"overlayOption_floatingPill", OverlayStyle::Pill, std::nullopt},
             {"overlayOption_notchIsland", OverlayStyle::Notch, NotchIslandVariant::Island}}) {
        SCOPED_TRACE(c.row);
        const int refreshesBefore = fixture_.overlayRefreshes;
        click(item(c.row));
        EXPECT_EQ(currentOverlayStyle(fixture_.app.defaults), c.style);
        if (c.variant) {
            EXPECT_EQ(currentNotchIslandVariant(fixture_.app.defaults), *c.variant);
        }
        EXPECT_GT(fixture_.overlayRefreshes, refreshesBefore) << "the island is told to refresh";
    }
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

class CleanupModeTakesEffectTest : public SettingsTakeEffectTest {
protected:
    // The next transcript through the chain with the settings the controller holds now, as a
    // finished dictation passes them.
    AppState::TranscriptProcessingResult processNext(const std::string& transcript) {
        AppState::ProcessingInputs inputs;
        inputs.cleanupMode = app().smartCleanupMode();
        inputs.smartSessionID = Uuid::random();
        std::optional<AppState::TranscriptProcessingResult> result;
        app().processTranscript(
            transcript, AppState::SessionIntent::dictation(),
            AppContext{"Text Editor", "org.example.editor", "notes.txt", std::nullopt, std::nullopt, ""},
            std::move(inputs), [&](AppState::TranscriptProcessingResult r) { result = std::move(r); });
        for (int i = 0; i < 200 && !result; ++i) {
            fixture_.app.main.waitForPosted(0.05);
            fixture_.app.main.advance(0.5);
        }
        EXPECT_TRUE(result);
        return result.value_or(AppState::TranscriptProcessingResult{});
    }
    auto& languageModel() { return fixture_.app.dictation.languageModel; }
};

TEST_F(CleanupModeTakesEffectTest, TheChosenCleanupModeIsUsedForTheNextTranscript) {
    app().smartCleanupMode.set(SmartCleanupMode::Smart);
    openOn(SettingsTab::VoiceCleanup, "cleanupModePicker");

    click(item("segment_Basic", item("cleanupModePicker")));
    EXPECT_EQ(app().smartCleanupMode(), SmartCleanupMode::Basic);
    processNext("so um we ship it on friday");
    EXPECT_TRUE(languageModel().cleanupCalls.empty()) << "basic cleanup runs without the language model";

    click(item("segment_Smart", item("cleanupModePicker")));
    EXPECT_EQ(app().smartCleanupMode(), SmartCleanupMode::Smart);
    languageModel().cleanupAnswers.push_back(SmartCleanupResponse{"We ship it on Friday.", "p", 0.1});
    const auto smart = processNext("so um we ship it on friday");
    ASSERT_THAT(languageModel().cleanupCalls, ::testing::SizeIs(1)) << "smart cleanup asks the model";
    EXPECT_EQ(smart.finalTranscript, "We ship it on Friday.");
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

} // namespace
} // namespace talvora
