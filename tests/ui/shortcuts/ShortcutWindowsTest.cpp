#include "ShortcutCore/ShortcutKeyCode.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/dashboard/DashboardFrameModel.h"
#include "ui/dashboard/DashboardTransformsModel.h"
#include "ui/shortcuts/MouseButtonRowModel.h"
#include "ui/shortcuts/ShortcutEditorModel.h"
#include "ui/shortcuts/ShortcutRowModel.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include "platform/linux/X11Headers.h"

#include <functional>
#include <memory>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::processEventsUntil;

// The settings window as the application opens it, over the real controller on fakes: recording a
// shortcut there pauses the controller's global shortcuts and stores through it.
class ShortcutWindowsTest : public ::testing::Test {
protected:
    ShortcutWindowsTest() : shell_(makeWindowContentProvider("Talvora Dev", fixture_.services())) {
        fixture_.appState->startHotkeyMonitoring();
    }

    QQuickView* openWindow(WindowContent content, std::shared_ptr<Window>& into) {
        WindowRequest request;
        request.content = content;
        request.title = "Talvora Dev";
        request.contentWidth = request.minimumWidth = 860;
        request.contentHeight = request.minimumHeight = 620;
        into = shell_.makeWindow(request);
        QQuickView* view = static_cast<QtWindow&>(*into).view();
        view->show();
        EXPECT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
        return view;
    }
    QQuickView* openShortcutsPage() { return openShortcutsPage(window_); }
    QQuickView* openShortcutsPage(std::shared_ptr<Window>& into) {
        QQuickView* view = openWindow(WindowContent::Settings, into);
        fixture_.appState->selectedSettingsTab.set(SettingsTab::Shortcuts);
        EXPECT_TRUE(
            processEventsUntil([&] { return findNamedItem(view->rootObject(), "shortcutChip") != nullptr; }));
        return view;
    }
    void key(QQuickView* view, int qtKey, quint32 xKeyCode, quint32 keysym) {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, qtKey, Qt::NoModifier, xKeyCode, keysym, 0);
            QCoreApplication::sendEvent(view, &event);
        }
    }
    template <typename Model> static Model* contextModel(QQuickView* view, const char* name) {
        return qobject_cast<Model*>(
            view->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>());
    }
    AppState& app() { return *fixture_.appState; }
    bool engineRunning() { return app().hotkeyManager().isRunning(); }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    QtApplicationShell shell_;
    std::shared_ptr<Window> window_;
};

TEST_F(ShortcutWindowsTest, RecordingPausesTheGlobalShortcutsAndSavingStoresThroughTheController) {
    QQuickView* view = openShortcutsPage();
    ASSERT_TRUE(engineRunning());
    QMetaObject::invokeMethod(findNamedItem(view->rootObject(), "shortcutChip"), "clicked");
    EXPECT_TRUE(app().isCapturingShortcut);
    EXPECT_FALSE(engineRunning()) << "keys being recorded must not start a dictation";

    key(view, Qt::Key_F5, 71, XK_F5);
    key(view, Qt::Key_Return, 36, XK_Return);
    EXPECT_EQ(app().holdShortcut().keyCode, ShortcutKeyCode::kF5);
    EXPECT_FALSE(app().isCapturingShortcut);
    EXPECT_TRUE(engineRunning());
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(ShortcutWindowsTest, ClosingTheWindowWhileRecordingResumesTheGlobalShortcuts) {
    QQuickView* view = openShortcutsPage();
    QMetaObject::invokeMethod(findNamedItem(view->rootObject(), "shortcutChip"), "clicked");
    ASSERT_TRUE(app().isCapturingShortcut);
    window_->close();
    EXPECT_FALSE(app().isCapturingShortcut);
    EXPECT_TRUE(engineRunning());
}

TEST_F(ShortcutWindowsTest, LeavingTheTabWhileWaitingForAMouseButtonResumesTheGlobalShortcuts) {
    app().isMouseDictationEnabled.set(true);
    QQuickView* view = openShortcutsPage();
    QMetaObject::invokeMethod(findNamedItem(view->rootObject(), "mouseButtonAction"), "clicked");
    ASSERT_TRUE(app().isCapturingShortcut);
    app().selectedSettingsTab.set(SettingsTab::SpeechModel);
    ASSERT_TRUE(processEventsUntil(
        [&] { return findNamedItem(view->rootObject(), "mouseButtonAction") == nullptr; }));
    EXPECT_FALSE(app().isCapturingShortcut);
    EXPECT_TRUE(engineRunning());
    window_->close();
}

// A window closed while one of its recorders listens goes away as the application lets it go: every
// recorder ends before the arbiter it reports to, and the global shortcuts resume.
TEST_F(ShortcutWindowsTest, EveryWindowClosedWithARecorderListeningGoesAwayCleanly) {
    struct Case {
        const char* name;
        WindowContent content;
        std::function<void(QQuickView*)> listen;
    };
    const auto keyRow = [](const char* model) {
        return [model](QQuickView* view) {
            auto* editor = contextModel<ShortcutEditorModel>(view, model);
            ASSERT_NE(editor, nullptr);
            editor->row(ShortcutRole::Hold)->startCapture();
        };
    };
    const std::vector<Case> cases = {
        {"setup's shortcut step", WindowContent::Setup, keyRow("shortcutStepModel")},
        {"settings' key row", WindowContent::Settings, keyRow("shortcutsModel")},
        {"settings' mouse button row", WindowContent::Settings,
         [](QQuickView* view) {
             auto* row = contextModel<MouseButtonRowModel>(view, "mouseButtonModel");
             ASSERT_NE(row, nullptr);
             row->activate();
         }},
        // Transforms > Edit > "Change…" (or "Record…"), pressed on the page.
        {"dashboard's transform editor", WindowContent::Dashboard,
         [](QQuickView* view) {
             contextModel<DashboardFrameModel>(view, "dashboardFrame")->select(QStringLiteral("transforms"));
             ASSERT_TRUE(processEventsUntil(
                 [&] { return findNamedItem(view->rootObject(), "dashboardTransformsPage") != nullptr; }));
             contextModel<DashboardTransformsModel>(view, "dashboardTransforms")->edit(0);
             QQuickItem* primary = nullptr;
             ASSERT_TRUE(processEventsUntil([&] {
                 // The editor is a sheet over the page: under the window's content, beside the page.
                 primary = findNamedItem(view->contentItem(), "transformShortcutPrimary");
                 return primary != nullptr;
             }));
             QMetaObject::invokeMethod(primary, "clicked");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView* view = openWindow(c.content, window_);
        c.listen(view);
        ASSERT_TRUE(app().isCapturingShortcut);
        window_->close();
        window_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(app().isCapturingShortcut);
        EXPECT_TRUE(engineRunning());
    }
}

// Setup, settings and the dashboard each have recorders, but the global shortcuts are one: a recorder
// starting in one window ends the one of another, and the shortcuts resume only when none records.
TEST_F(ShortcutWindowsTest, OneRecorderAtATimeAcrossWindows) {
    QQuickView* first = openShortcutsPage();
    std::shared_ptr<Window> otherWindow;
    QQuickView* second = openShortcutsPage(otherWindow);
    const auto record = [&](QQuickView* view) {
        QMetaObject::invokeMethod(findNamedItem(view->rootObject(), "shortcutChip"), "clicked");
    };

    record(first);
    record(second);
    ASSERT_TRUE(app().isCapturingShortcut);
    key(second, Qt::Key_F6, 72, XK_F6);
    key(second, Qt::Key_Return, 36, XK_Return);
    EXPECT_EQ(app().holdShortcut().keyCode, ShortcutKeyCode::kF6);
    EXPECT_FALSE(app().isCapturingShortcut);
    EXPECT_TRUE(engineRunning());
    // The first window's recorder was ended when the second began: it records nothing now.
    key(first, Qt::Key_F7, 73, XK_F7);
    key(first, Qt::Key_Return, 36, XK_Return);
    EXPECT_EQ(app().holdShortcut().keyCode, ShortcutKeyCode::kF6);
    EXPECT_FALSE(app().isCapturingShortcut);

    // Another window going away leaves a recording elsewhere paused.
    record(first);
    ASSERT_TRUE(app().isCapturingShortcut);
    otherWindow->close();
    EXPECT_TRUE(app().isCapturingShortcut);
    EXPECT_FALSE(engineRunning()) << "keys being recorded must not start a dictation";
    window_->close();
    EXPECT_FALSE(app().isCapturingShortcut);
    EXPECT_TRUE(engineRunning());
}

} // namespace
} // namespace talvora
