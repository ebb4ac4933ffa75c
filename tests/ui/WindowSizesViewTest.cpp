// Every window at the smallest size it declares to the window manager, and in the half-width tile a tiling
// desktop gives it on an 800-pixel-wide screen: every page and step keeps its controls inside the window
// and its texts on lines a reader can read (no column so narrow a paragraph wraps a word or a syllable per
// line). Pictures of each are saved for a person to look at.
#include "Meetings/MeetingSession.h"
#include "app/SettingsTab.h"
#include "app/WindowSizes.h"
#include "history/PipelineHistoryItem.h"
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"
#include "ui/dashboard/DashboardTab.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <functional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

// The sizes each window is looked at in: its declared minimum, and half of an 800 × 600 screen less a
// bar and the tiles' borders.
struct TileSize {
    const char* name;
    QSize size;
};
std::vector<TileSize> tileSizes(WindowContent content) {
    const WindowSize s = windowSize(content);
    return {{"minimum", QSize(static_cast<int>(s.minimumWidth), static_cast<int>(s.minimumHeight))},
            {"half-tile", QSize(396, 566)}};
}

// A text narrower than this that wraps reads a word or less per line.
constexpr double kNarrowestWrappedText = 90;

bool inheritsName(const QObject* object, const char* className) { return object->inherits(className); }

// What is wrong with the layout shown now: controls reaching out of the window's width, wrapped texts
// squeezed into a sliver. Items inside a horizontally scrolling view or clipped away are not counted.
std::vector<std::string> layoutProblems(QQuickView& view) {
    std::vector<std::string> problems;
    const double width = view.width();
    std::function<void(QQuickItem*, bool)> visit = [&](QQuickItem* item, bool clippedAway) {
        if (!item->isVisible() || item->opacity() <= 0) return;
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QString name = item->objectName();
        const bool control = inheritsName(item, "QQuickAbstractButton") ||
                             inheritsName(item, "QQuickComboBox") || inheritsName(item, "QQuickTextInput");
        const bool text = inheritsName(item, "QQuickText");
        auto label = [&] {
            const QString shown = item->property("text").toString().left(40);
            return std::string(item->metaObject()->className()) + " \"" +
                   (shown.isEmpty() ? name : shown).toStdString() + "\"";
        };
        if (!clippedAway && (control || text) && r.width() > 0 && r.height() > 0 &&
            (r.right() > width + 1 || r.left() < -1))
            problems.push_back(label() + " reaches out of the window: x " + std::to_string(int(r.left())) +
                               " to " + std::to_string(int(r.right())));
        if (!clippedAway && text && item->property("wrapMode").toInt() != 0 &&
            !item->property("text").toString().trimmed().isEmpty() &&
            item->property("lineCount").toInt() > 1 && r.width() < kNarrowestWrappedText)
            problems.push_back(label() + " wraps in a column " + std::to_string(int(r.width())) + " wide");
        // What a horizontally scrolling view holds, or what a clipping parent cuts off, is not laid out
        // wrongly for being out of the window.
        bool childrenClipped = clippedAway;
        if (item->clip() || inheritsName(item, "QQuickFlickable")) {
            const bool outside = r.right() <= 0 || r.left() >= width;
            childrenClipped = childrenClipped || outside ||
                              (inheritsName(item, "QQuickFlickable") &&
                               item->property("contentWidth").toDouble() > item->width() + 1);
        }
        for (QQuickItem* child : item->childItems()) visit(child, childrenClipped);
    };
    visit(view.contentItem(), false);
    return problems;
}

class WindowSizesViewTest : public ::testing::Test {
protected:
    WindowSizesViewTest() : shell_(makeWindowContentProvider("Talvora Dev", fixture_.services())) {
        // A little of everything: runs long and short, and a meeting with notes.
        std::vector<PipelineHistoryItem> runs;
        for (const char* text :
             {"Ship it.", "Thanks for the quick turnaround. I'll merge it after lunch.",
              "Let's move the standup to 9:30 tomorrow so the design team can join, and please bring the "
              "updated mock-ups for the onboarding flow."}) {
            PipelineHistoryItem run;
            run.timestamp =
                fixture_.app.main.wallNow().addingSeconds(-600.0 * static_cast<double>(runs.size() + 1));
            run.rawTranscript = run.postProcessedTranscript = text;
            runs.push_back(run);
        }
        fixture_.appState->pipelineHistory.set(std::move(runs));
        meeting_.id = Uuid::random();
        meeting_.createdAt = fixture_.app.main.wallNow().addingSeconds(-3600);
        meeting_.durationSeconds = 754;
        meeting_.status = MeetingStatus::ready;
        meeting_.title = "Weekly planning with the design and onboarding teams";
        meeting_.segments = {
            {Uuid::random(), MeetingSpeaker::others, "Shall we start with the release dates?", 0, 3.5, {}},
            {Uuid::random(), MeetingSpeaker::you, "Yes, the beta goes out on Friday.", 4, 7, {}}};
        meeting_.notes =
            MeetingNotes{"Weekly planning", "The team set the beta date.", {"Beta on Friday"}, {}, {}};
        fixture_.meetingStore.upsert(meeting_);
    }

    QQuickView* open(WindowContent content, QSize size) {
        WindowRequest request;
        request.content = content;
        request.title = "Talvora Dev";
        const WindowSize s = windowSize(content);
        request.contentWidth = s.width;
        request.contentHeight = s.height;
        request.minimumWidth = s.minimumWidth;
        request.minimumHeight = s.minimumHeight;
        request.resizable = true;
        window_ = shell_.makeWindow(request);
        QQuickView* view = static_cast<QtWindow&>(*window_).view();
        view->resize(size);
        view->show();
        EXPECT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
        EXPECT_EQ(view->minimumSize(),
                  QSize(static_cast<int>(s.minimumWidth), static_cast<int>(s.minimumHeight)))
            << "the minimum is declared to the window manager";
        return view;
    }
    // Lets the page lay itself out, then checks it and saves its picture.
    void look(QQuickView& view, const std::string& picture) {
        processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        for (const auto& problem : layoutProblems(view)) ADD_FAILURE() << picture << ": " << problem;
        testing::saveTestImage(view.grabWindow(), "window-" + picture + ".png");
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    MeetingSession meeting_;
    QtApplicationShell shell_;
    std::shared_ptr<Window> window_;
};

TEST_F(WindowSizesViewTest, EveryDashboardPageFitsItsSmallestWindowAndAHalfTile) {
    for (const auto& tile : tileSizes(WindowContent::Dashboard)) {
        SCOPED_TRACE(tile.name);
        QQuickView* view = open(WindowContent::Dashboard, tile.size);
        auto* frame =
            view->rootContext()->contextProperty(QStringLiteral("dashboardFrame")).value<QObject*>();
        ASSERT_NE(frame, nullptr);
        for (const auto& tab : kDashboardTabs) {
            SCOPED_TRACE(std::string(tab.id));
            QMetaObject::invokeMethod(
                frame, "select",
                Q_ARG(QString, QString::fromUtf8(tab.id.data(), static_cast<int>(tab.id.size()))));
            look(*view, "dashboard-" + std::string(tab.id) + "-" + tile.name);
        }
        // A meeting opened on its own screen.
        QMetaObject::invokeMethod(frame, "select", Q_ARG(QString, QStringLiteral("meetings")));
        auto* meetings =
            view->rootContext()->contextProperty(QStringLiteral("dashboardMeetings")).value<QObject*>();
        ASSERT_NE(meetings, nullptr);
        QMetaObject::invokeMethod(meetings, "open",
                                  Q_ARG(QString, QString::fromStdString(meeting_.id.string())));
        look(*view, std::string("dashboard-meeting-") + tile.name);
        window_->close();
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(WindowSizesViewTest, EverySettingsTabFitsItsSmallestWindowAndAHalfTile) {
    for (const auto& tile : tileSizes(WindowContent::Settings)) {
        SCOPED_TRACE(tile.name);
        QQuickView* view = open(WindowContent::Settings, tile.size);
        auto* frame = view->rootContext()->contextProperty(QStringLiteral("settingsFrame")).value<QObject*>();
        ASSERT_NE(frame, nullptr);
        for (const auto& info : kSettingsTabs) {
            SCOPED_TRACE(std::string(info.id));
            QMetaObject::invokeMethod(
                frame, "select",
                Q_ARG(QString, QString::fromUtf8(info.id.data(), static_cast<int>(info.id.size()))));
            look(*view, "settings-" + std::string(info.id) + "-" + tile.name);
        }
        window_->close();
    }
}

TEST_F(WindowSizesViewTest, EverySetupStepFitsItsSmallestWindowAndAHalfTile) {
    for (const auto& tile : tileSizes(WindowContent::Setup)) {
        SCOPED_TRACE(tile.name);
        QQuickView* view = open(WindowContent::Setup, tile.size);
        auto* setup = view->rootContext()->contextProperty(QStringLiteral("setupModel")).value<QObject*>();
        ASSERT_NE(setup, nullptr);
        const int steps = setup->property("stepCount").toInt();
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(step);
            ASSERT_EQ(setup->property("currentStep").toInt(), step);
            look(*view, "setup-" + std::to_string(step + 1) + "-" + tile.name);
            if (step + 1 < steps) QMetaObject::invokeMethod(setup, "continueAnyway");
            if (setup->property("currentStep").toInt() == step)
                QMetaObject::invokeMethod(setup, "continueForward");
        }
        window_->close();
    }
}

} // namespace
} // namespace talvora
