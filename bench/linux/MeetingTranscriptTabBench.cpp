// The transcript tab of a one-hour meeting (about 10,000 words in some 500 lines) on screen:
//
//  - BM_TranscriptTabOpen: milliseconds from making the tab's model and view to its first frame, the
//    lines listed. Median and longest. Part of the detail screen's 300 ms opening.
//  - BM_TranscriptTabKeystroke: milliseconds from a key typed into the search field (a real key event) to
//    the frame that shows the new counter and marks: "budget" typed letter by letter and erased again.
//    Median and longest. Goal: under 16 ms.
//  - BM_TranscriptTabStep: milliseconds from Return in the search field (the next match) to the frame that
//    shows it marked and the list starting to glide there, the list at rest before; every fifth step goes
//    from the first match back around to the last one, far down the list. Median and longest.
//
// Runs headless: offscreen unless $DISPLAY is set (./test.sh starts Xvfb), drawn by the software scene
// graph as the application draws it. ./test.sh runs it briefly as a smoke test.

#include "../MeetingSamples.h"
#include "Meetings/MeetingStore.h"
#include "support/TestSupport.h"
#include "ui/dashboard/MeetingTranscriptViewModel.h"

#include "QtBenchmarkMain.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace talvora;

using bench::hourOfTalk;

QQuickItem* findByName(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findByName(child, name)) return found;
    return nullptr;
}

// The stored meeting, and the tab on the page's background in a window the size of the detail screen's.
struct OpenTab {
    testing::TempDir folder;
    MeetingStore store{folder.path()};
    Uuid id = store.upsert(hourOfTalk()).id;
    std::unique_ptr<MeetingTranscriptViewModel> transcript;
    std::unique_ptr<QQuickView> view;

    bool open() {
        const auto host = folder.path() / "Host.qml";
        std::ofstream(host) << "import QtQuick\nimport \"qrc:/ui/kit\"\nimport \"qrc:/ui/dashboard\"\n"
                               "Rectangle {\n  color: Theme.windowBackground\n  property QtObject model\n"
                               "  MeetingTranscriptTab { x: 24; y: 24; width: parent.width - 48;"
                               " height: parent.height - 48; transcript: parent.model }\n}\n";
        transcript = std::make_unique<MeetingTranscriptViewModel>(store, id);
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue<QObject*>(transcript.get())}});
        view->setSource(QUrl::fromLocalFile(QString::fromStdString(host.string())));
        if (view->status() != QQuickView::Ready) return false;
        view->resize(900, 620);
        view->show();
        return waitForFrame(view.get(), true) &&
               findByName(view->contentItem(), QStringLiteral("transcriptLines"));
    }
    ~OpenTab() {
        if (view) view->setSource(QUrl());
        QCoreApplication::processEvents();
    }
};

void BM_TranscriptTabOpen(benchmark::State& state) {
    std::vector<double> times;
    for (auto _ : state) {
        OpenTab tab;
        QElapsedTimer clock;
        clock.start();
        if (!tab.open()) {
            state.SkipWithError("the transcript tab did not open");
            return;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_TranscriptTabOpen)->Unit(benchmark::kMillisecond)->Iterations(8);

// Sends one keystroke and waits for the frame that shows it; the milliseconds it took, or -1.
double keystroke(QQuickView& view, int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::sendEvent(&view, &press);
    QCoreApplication::sendEvent(&view, &release);
    if (!waitForFrame(&view, true)) return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void BM_TranscriptTabKeystroke(benchmark::State& state) {
    OpenTab tab;
    if (!tab.open()) {
        state.SkipWithError("the transcript tab did not open");
        return;
    }
    QQuickItem* field = findByName(tab.view->contentItem(), QStringLiteral("transcriptSearchField"));
    if (!field) {
        state.SkipWithError("no search field");
        return;
    }
    field->forceActiveFocus();
    std::vector<std::pair<int, QString>> keys;
    const QString query = QStringLiteral("budget");
    for (QChar c : query) keys.emplace_back(0, QString(c));
    for (int i = 0; i < query.size(); ++i) keys.emplace_back(Qt::Key_Backspace, QString());
    std::vector<double> times;
    size_t next = 0;
    for (auto _ : state) {
        const auto& [code, text] = keys[next++ % keys.size()];
        const double ms = keystroke(*tab.view, code, text);
        if (ms < 0) {
            state.SkipWithError("no frame after a keystroke");
            return;
        }
        times.push_back(ms);
    }
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["lines"] = static_cast<QAbstractItemModel*>(tab.transcript->lines())->rowCount();
}
BENCHMARK(BM_TranscriptTabKeystroke)->Unit(benchmark::kMillisecond)->Iterations(36);

// Waits (untimed) until the list has stopped gliding: its place unchanged over three frames.
void waitUntilStill(QQuickView& view, QQuickItem* list) {
    double last = list->property("contentY").toDouble();
    int still = 0;
    for (int frame = 0; frame < 60 && still < 3; ++frame) {
        waitForFrame(&view, true);
        const double now = list->property("contentY").toDouble();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

void BM_TranscriptTabStep(benchmark::State& state) {
    OpenTab tab;
    if (!tab.open()) {
        state.SkipWithError("the transcript tab did not open");
        return;
    }
    QQuickItem* field = findByName(tab.view->contentItem(), QStringLiteral("transcriptSearchField"));
    QQuickItem* list = findByName(tab.view->contentItem(), QStringLiteral("transcriptLines"));
    if (!field || !list) {
        state.SkipWithError("no search field");
        return;
    }
    field->forceActiveFocus();
    tab.transcript->setQuery(QStringLiteral("budget"));
    waitForFrame(tab.view.get(), true);
    // Return steps on to the next match, once the list has come to rest at the last one (as a person reads
    // it); every fifth step goes back around from the first match to the last, far down the list.
    std::vector<double> times, farTimes;
    int step = 0;
    for (auto _ : state) {
        const bool far = ++step % 5 == 0;
        state.PauseTiming();
        if (far) {
            tab.transcript->clearQuery();
            tab.transcript->setQuery(QStringLiteral("budget"));
        }
        waitUntilStill(*tab.view, list);
        state.ResumeTiming();
        double ms = -1;
        if (far) {
            // The up arrow's click.
            QElapsedTimer clock;
            clock.start();
            tab.transcript->previous();
            if (waitForFrame(tab.view.get(), true)) ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        } else {
            ms = keystroke(*tab.view, Qt::Key_Return, QStringLiteral("\r"));
        }
        if (ms < 0) {
            state.SkipWithError("no frame after Return");
            return;
        }
        (far ? farTimes : times).push_back(ms);
    }
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["far_median_ms"] = median(farTimes);
    state.counters["matches"] = tab.transcript->matchCount();
}
BENCHMARK(BM_TranscriptTabStep)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    // As the application draws its windows.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return runQtBenchmarks(argc, argv);
}
