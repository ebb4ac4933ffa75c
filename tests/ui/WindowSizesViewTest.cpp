// Every window at the smallest size it declares to the window manager, and in the half-width tile a tiling
// desktop gives it on an 800-pixel-wide screen, filled with the longest content a user meets (long device
// and model names, models still to download, a meeting without notes, a build number as the build writes
// it): every page and step keeps its controls and texts inside the window where nothing scrolls them into
// view, its buttons' labels whole, and its texts on lines a reader can read (no column so narrow a paragraph
// wraps a word or a syllable per line). Pictures of each are saved for a person to look at.
#include "Meetings/MeetingSession.h"
#include "app/SettingsTab.h"
#include "app/WindowSizes.h"
#include "history/PipelineHistoryItem.h"
#include "platform/fake/FakeLanguageModelEngine.h"
#include "platform/linux/QtApplicationShell.h"
#include "platform/ml/LocalLanguageModel.h"
#include "postprocessing/LanguageModelLibrary.h"
#include "ui/WindowContentProvider.h"
#include "ui/dashboard/DashboardTab.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>

#include <algorithm>
#include <cmath>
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

// Whether a flickable lets the user bring what lies beyond its edges into view, sideways or up and down:
// it moves that way (by the wheel, a drag or a scroll bar).
bool scrolls(QQuickItem* flickable, Qt::Orientation orientation) {
    const bool sideways = orientation == Qt::Horizontal;
    const double content = flickable->property(sideways ? "contentWidth" : "contentHeight").toDouble();
    if (content <= (sideways ? flickable->width() : flickable->height()) + 1) return false;
    if (!flickable->property("interactive").toBool()) return false;
    // AutoFlickDirection (0) moves where the content is larger; HorizontalFlick is 1, VerticalFlick 2,
    // both 3.
    const int direction = flickable->property("flickableDirection").toInt();
    return direction == 0 || direction == 3 || direction == (sideways ? 1 : 2);
}

bool isAncestor(QQuickItem* ancestor, QQuickItem* item) {
    for (QQuickItem* i = item ? item->parentItem() : nullptr; i; i = i->parentItem())
        if (i == ancestor) return true;
    return false;
}

// The control an item is part of (a button's or a picker's label and symbol), if any.
QQuickItem* controlOf(QQuickItem* item) {
    for (QQuickItem* i = item ? item->parentItem() : nullptr; i; i = i->parentItem())
        if (i->inherits("QQuickAbstractButton") || i->inherits("QQuickComboBox")) return i;
    return nullptr;
}

// What shows an item: the part of the window its clipping ancestors leave, and whether a view that scrolls
// that way holds it (what lies beyond its edges can be brought into view).
struct Shown {
    QRectF area;
    QQuickItem* scroller = nullptr; // the innermost view that scrolls up and down around it
    bool scrollsSideways = false;
    bool scrollsUpAndDown = false;
    bool gone = false; // clipped away wholly
};

// What is wrong with the layout shown now: controls and texts reaching out of what shows them where no
// view scrolls them into it, controls and texts drawn over each other, buttons' labels and other texts
// cut short, wrapped texts squeezed into a sliver.
std::vector<std::string> layoutProblems(QQuickView& view) {
    std::vector<std::string> problems;
    struct Placed {
        QQuickItem* item;
        QRectF rect;    // where it lies
        QRectF visible; // the part of it that shows now
        QQuickItem* scroller;
        std::string label;
    };
    std::vector<Placed> placed;
    std::function<void(QQuickItem*, Shown)> visit = [&](QQuickItem* item, Shown shown) {
        if (!item->isVisible() || item->opacity() <= 0) return;
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QString name = item->objectName();
        const bool control = inheritsName(item, "QQuickAbstractButton") ||
                             inheritsName(item, "QQuickComboBox") || inheritsName(item, "QQuickTextInput");
        const bool text = inheritsName(item, "QQuickText") || inheritsName(item, "QQuickTextEdit");
        auto label = [&] {
            const QString said = item->property("text").toString().left(40);
            return std::string(item->metaObject()->className()) + " \"" +
                   (said.isEmpty() ? name : said).toStdString() + "\"";
        };
        const auto number = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
        if (!shown.gone && (control || text) && r.width() > 0 && r.height() > 0) {
            const QRectF& a = shown.area;
            if (!shown.scrollsSideways && (r.right() > a.right() + 1 || r.left() < a.left() - 1))
                problems.push_back(label() + " reaches out of what shows it sideways: x " + number(r.left()) +
                                   " to " + number(r.right()) + ", shown " + number(a.left()) + " to " +
                                   number(a.right()));
            if (!shown.scrollsUpAndDown && (r.bottom() > a.bottom() + 1 || r.top() < a.top() - 1))
                problems.push_back(label() + " reaches out of what shows it up or down: y " +
                                   number(r.top()) + " to " + number(r.bottom()) + ", shown " +
                                   number(a.top()) + " to " + number(a.bottom()));
            placed.push_back({item, r, r.intersected(shown.area), shown.scroller, label()});
        }
        // A button's own label cut short: a button says what it does. (Other texts, a list's previews say,
        // may end in an ellipsis where the whole is a click away.)
        if (!shown.gone && text && item->property("truncated").toBool()) {
            for (QQuickItem* i = item->parentItem(); i; i = i->parentItem())
                if (inheritsName(i, "QQuickAbstractButton")) {
                    if (i->property("text").toString() == item->property("text").toString())
                        problems.push_back(label() + " is a button's label cut short");
                    break;
                }
        }
        // A text drawn wider than the room it was given (neither wrapped nor cut short there) runs over what
        // lies beside it.
        if (!shown.gone && inheritsName(item, "QQuickText") && item->property("elide").toInt() == 0 &&
            !item->property("text").toString().trimmed().isEmpty() &&
            item->property("contentWidth").toDouble() > item->width() + 1)
            problems.push_back(label() + " is drawn " + number(item->property("contentWidth").toDouble()) +
                               " wide in a room " + number(item->width()) + " wide");
        if (!shown.gone && text && item->property("wrapMode").toInt() != 0 &&
            !item->property("text").toString().trimmed().isEmpty() &&
            item->property("lineCount").toInt() > 1 && r.width() < kNarrowestWrappedText)
            problems.push_back(label() + " wraps in a column " + number(r.width()) + " wide");
        // A clipping item shows its children only inside itself; a flickable lets the user bring what lies
        // beyond its edges into view the ways it scrolls. One wider inside than out that does not scroll
        // sideways hides what lies beyond its edge for good.
        Shown inner = shown;
        const bool flickable = inheritsName(item, "QQuickFlickable");
        if (item->clip() || flickable) {
            inner.area = shown.area.intersected(r);
            inner.gone = shown.gone || inner.area.isEmpty();
        }
        if (flickable && !inner.gone) {
            inner.scrollsSideways = shown.scrollsSideways || scrolls(item, Qt::Horizontal);
            inner.scrollsUpAndDown = shown.scrollsUpAndDown || scrolls(item, Qt::Vertical);
            if (scrolls(item, Qt::Vertical)) inner.scroller = item;
            if (!inner.scrollsSideways && item->property("contentWidth").toDouble() > item->width() + 1)
                problems.push_back(label() + " is wider inside (" +
                                   number(item->property("contentWidth").toDouble()) + ") than its " +
                                   number(item->width()) + " and cannot be scrolled sideways");
        }
        for (QQuickItem* child : item->childItems()) visit(child, inner);
    };
    Shown window;
    window.area = QRectF(0, 0, view.width(), view.height());
    visit(view.contentItem(), window);
    // Controls and texts drawn over each other (a control's own label inside it aside).
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const Placed& a = placed[i];
            const Placed& b = placed[j];
            if (isAncestor(a.item, b.item) || isAncestor(b.item, a.item)) continue;
            // The parts of one control (a picker's title and its arrow) are laid out by it.
            if (controlOf(a.item) && controlOf(a.item) == controlOf(b.item)) continue;
            // Two in the same scrolling page meet wherever they lie on it, scrolled into view or not; others
            // only where they show.
            const QRectF both = a.scroller && a.scroller == b.scroller ? a.rect.intersected(b.rect)
                                                                       : a.visible.intersected(b.visible);
            if (both.width() > 2 && both.height() > 2)
                problems.push_back(a.label + " and " + b.label + " are drawn over each other");
        }
    return problems;
}

// Language models that are not here: each row offers its Download button.
struct NothingDownloaded : LanguageModelStorage {
    std::optional<std::filesystem::path> installedFolder(const std::string&) override { return std::nullopt; }
    Result<std::filesystem::path, Error> download(const std::string&, const std::function<void(double)>&,
                                                  std::stop_token) override {
        return fail(Error::cancelled());
    }
};

// The windows' services with the longest content a user meets: microphones with long names (the default
// among them), the language models still to download, and the build number and version the build writes
// (the commit, twelve hex digits).
struct LongestContent : testing::WindowServicesFixture {
    LongestContent() {
        app.bundle.bundleIdentifier = "com.talvora.dev";
        app.bundle.bundleName = "Talvora Dev";
        app.bundle.shortVersion = "1.12.3";
        app.bundle.bundleVersion = "e5ba230a1b2c";
        appState = std::make_unique<AppState>(app.makeServices());
        app.dictation.devices.setDevices(
            {{{"alsa_input.usb-conference-array", "Conference Room USB Array Microphone Analog Stereo"}},
             {{"alsa_input.pci-0000_00_1f.3.analog-stereo",
               "Built-in Audio Analog Stereo Headset Microphone"}}},
            "alsa_input.usb-conference-array");
        appState->refreshAvailableMicrophones();
        library.start(true);
        library.drainStorage();
        languageModels = &library;
    }

    LocalLanguageModel model{[](const std::filesystem::path&, std::stop_token) {
        return Result<std::shared_ptr<ml::LanguageModelEngine>, Error>(
            std::make_shared<testing::FakeLanguageModelEngine>());
    }};
    NothingDownloaded storage;
    LanguageModelLibrary library{app.main, app.defaults, model, storage};
};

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
        // One recorded and transcribed whose notes could not be written, with no meeting application
        // heard: the page says why under its title and in place of the notes.
        meetingWithoutNotes_ = meeting_;
        meetingWithoutNotes_.id = Uuid::random();
        meetingWithoutNotes_.title = "Customer interview about the onboarding flow and the pricing page";
        meetingWithoutNotes_.notes.reset();
        meetingWithoutNotes_.noMeetingAudio = true;
        meetingWithoutNotes_.errorMessage =
            "The notes could not be written: the language model stopped before it finished.";
        fixture_.meetingStore.upsert(meetingWithoutNotes_);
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
        // A page longer than the window: the whole of it too, for what lies below.
        if (QQuickItem* page = scrolledContent(view.contentItem()))
            if (auto grab = page->grabToImage()) {
                processEventsUntil([&] { return !grab->image().isNull(); });
                testing::saveTestImage(grab->image(), "window-" + picture + "-whole.png");
            }
    }
    // The content of the widest view that scrolls up and down (the page, not a sidebar), if any.
    static QQuickItem* scrolledContent(QQuickItem* root) {
        QQuickItem* widest = nullptr;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->inherits("QQuickFlickable") && scrolls(item, Qt::Vertical) &&
                (!widest || item->width() > widest->width()))
                widest = item;
            for (QQuickItem* child : item->childItems()) visit(child);
        };
        visit(root);
        return widest ? widest->property("contentItem").value<QQuickItem*>() : nullptr;
    }

    testing::QtWarnings warnings_;
    LongestContent fixture_;
    MeetingSession meeting_;
    MeetingSession meetingWithoutNotes_;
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
        QMetaObject::invokeMethod(frame, "select", Q_ARG(QString, QStringLiteral("meetings")));
        QMetaObject::invokeMethod(meetings, "open",
                                  Q_ARG(QString, QString::fromStdString(meetingWithoutNotes_.id.string())));
        look(*view, std::string("dashboard-meeting-without-notes-") + tile.name);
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
