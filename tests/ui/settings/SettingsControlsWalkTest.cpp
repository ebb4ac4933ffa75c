#include "app/SettingsTab.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/settings/RunLogFixture.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/qt/QtTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::processEventsUntil;

bool shownWithAncestors(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0) return false;
    return item != nullptr;
}

bool enabledAll(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isEnabled()) return false;
    return true;
}

// Something the user can press: a button of any kind (push, switch, check box, segment, chip, row),
// or an area that takes clicks (links and clickable rows).
bool pressable(QQuickItem* item) {
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea");
}

// Controls the walk leaves alone, by object name or text, with the reason.
const std::map<QString, const char*>& skipped() {
    static const std::map<QString, const char*> list{
        {QStringLiteral("Open Keyboard Settings"), "starts the desktop's keyboard settings program"},
        {QStringLiteral("confirmButton"), "the confirm button of a destructive action"},
        {QStringLiteral("exportButton"), "opens the desktop's modal save dialog"},
    };
    return list;
}

bool isSkipped(QQuickItem* item) {
    return skipped().count(item->objectName()) || skipped().count(item->property("text").toString());
}

void collect(QQuickItem* root, std::vector<QPointer<QQuickItem>>& found) {
    if (!root) return;
    if (pressable(root) && shownWithAncestors(root) && enabledAll(root) && !isSkipped(root))
        found.emplace_back(root);
    for (QQuickItem* child : root->childItems()) collect(child, found);
}

std::string describe(QQuickItem* item) {
    std::string text = item->metaObject()->className();
    if (!item->objectName().isEmpty()) text += " '" + item->objectName().toStdString() + "'";
    const QString label = item->property("text").toString();
    if (!label.isEmpty()) text += " \"" + label.toStdString() + "\"";
    return text;
}

// Every tab of the settings window opened as the application opens it, over the real controller on
// fakes; every button and clickable area on it pressed with a real click, one after another. No press
// may print a QML warning or error, and the window and its page stay up.
class SettingsControlsWalkTest : public ::testing::TestWithParam<SettingsTab> {
protected:
    SettingsControlsWalkTest() : shell_(makeWindowContentProvider("Talvora Dev", runs_.windows.services())) {
        // One run with its audio, so the run log and the history card have something to show.
        auto run = testing::RunLogFixture::run(3, "Post-processing succeeded", "so um ship it", "Ship it.");
        runs_.addAudio(run);
        runs_.store({run});
        fixture_.appState->startHotkeyMonitoring();
    }
    ~SettingsControlsWalkTest() override {
        if (window_) window_->close();
    }

    QQuickItem* open(SettingsTab tab) {
        fixture_.appState->selectedSettingsTab.set(tab);
        WindowRequest request;
        request.content = WindowContent::Settings;
        request.title = "Talvora Dev";
        request.contentWidth = request.minimumWidth = 900;
        request.contentHeight = request.minimumHeight = 3000;
        window_ = shell_.makeWindow(request);
        view_ = static_cast<QtWindow&>(*window_).view();
        view_->show();
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        QQuickItem* page = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            auto* loader = findNamedItem(view_->rootObject(), QStringLiteral("settingsPage"));
            page = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
            return page != nullptr;
        }));
        settle();
        return page;
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void click(QQuickItem* target) {
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, view_->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(view_, &event);
        }
        settle();
    }
    // Closes what a press may have opened: a confirmation is cancelled, a menu, sheet or recording ends
    // with Esc.
    void dismiss() {
        if (QQuickItem* cancel = findNamedItem(view_->contentItem(), QStringLiteral("confirmCancelButton"));
            cancel && shownWithAncestors(cancel))
            click(cancel);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(view_, &event);
        }
        settle();
    }

    testing::QtWarnings warnings_;
    testing::RunLogFixture runs_;
    testing::WindowServicesFixture& fixture_ = runs_.windows;
    QtApplicationShell shell_;
    std::shared_ptr<Window> window_;
    QQuickView* view_ = nullptr;
};

TEST_P(SettingsControlsWalkTest, EveryControlOfThePageWorksWithoutWarnings) {
    const SettingsTab tab = GetParam();
    QQuickItem* page = open(tab);
    ASSERT_NE(page, nullptr);
    std::vector<QPointer<QQuickItem>> controls;
    collect(page, controls);
    // Every page has something to press, but the account page, whose services this build does not have.
    if (tab != SettingsTab::Account) {
        EXPECT_FALSE(controls.empty());
    }
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty()) << "on opening";

    int pressed = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        QQuickItem* control = controls[i];
        // A press before may have removed or hidden it (a row deleted, a section folded).
        if (!control || !shownWithAncestors(control) || !enabledAll(control)) continue;
        const std::string what = describe(control);
        const QPointF centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
        if (!view_->contentItem()->contains(centre)) {
            ADD_FAILURE() << what << " lies outside the window";
            continue;
        }
        click(control);
        ++pressed;
        dismiss();
        EXPECT_THAT(warnings_.take(), ::testing::IsEmpty()) << "pressing " << what;
        ASSERT_TRUE(view_->isVisible()) << "the window closed on pressing " << what;
        ASSERT_NE(view_->rootObject(), nullptr);
        auto* loader = findNamedItem(view_->rootObject(), QStringLiteral("settingsPage"));
        ASSERT_NE(loader, nullptr);
        ASSERT_NE(loader->property("item").value<QQuickItem*>(), nullptr) << "the page went on " << what;
        // A link to another page went there: come back to a fresh page and go on after it.
        if (fixture_.appState->selectedSettingsTab() != tab) {
            fixture_.appState->selectedSettingsTab.set(tab);
            QQuickItem* again = nullptr;
            ASSERT_TRUE(processEventsUntil([&] {
                again = loader->property("item").value<QQuickItem*>();
                return again != nullptr && again != page;
            }));
            settle();
            page = again;
            controls.clear();
            collect(page, controls);
            continue;
        }
        // What the press brought up (an unfolded card, a new row) is pressed after the rest.
        std::vector<QPointer<QQuickItem>> now;
        collect(page, now);
        for (const QPointer<QQuickItem>& item : now)
            if (controls.size() < 300 && std::find(controls.begin(), controls.end(), item) == controls.end())
                controls.push_back(item);
    }
    RecordProperty("pressed", pressed);
}

// Every control of the page as a screen reader hears it: one the page greys out (its own `enabled`, a
// mouse area's, or its row's) reads switched off, every other one usable. The walk's profile greys a few
// on each of several pages (Clear History with no run kept, Delete All Downloaded Models with none
// downloaded, a choice the build cannot offer, ...).
TEST_P(SettingsControlsWalkTest, EveryGreyedControlReadsSwitchedOffToAScreenReader) {
    testing::ScreenReader reader;
    QQuickItem* page = open(GetParam());
    ASSERT_NE(page, nullptr);
    std::vector<QQuickItem*> all;
    std::function<void(QQuickItem*)> gather = [&](QQuickItem* item) {
        if (pressable(item) && shownWithAncestors(item)) all.push_back(item);
        for (QQuickItem* child : item->childItems()) gather(child);
    };
    gather(page);
    int greyed = 0;
    for (QQuickItem* item : all) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
        // The mouse areas inside a control are parts of it; the control is heard.
        if (!face) continue;
        const QVariant own = item->property("enabled");
        const bool off = !enabledAll(item) || (own.isValid() && !own.toBool());
        greyed += off ? 1 : 0;
        EXPECT_EQ(face->state().disabled, off)
            << describe(item) << (off ? " is greyed but reads usable" : " reads switched off");
    }
    RecordProperty("greyed", greyed);
}

INSTANTIATE_TEST_SUITE_P(AllTabs, SettingsControlsWalkTest, ::testing::ValuesIn(visibleSettingsTabs(true)),
                         [](const ::testing::TestParamInfo<SettingsTab>& info) {
                             return std::string(rawValue(info.param));
                         });

} // namespace
} // namespace talvora
