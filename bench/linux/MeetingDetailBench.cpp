// Opening a one-hour meeting (about 10,000 transcript words, with notes) from the dashboard's meetings
// page.
//
//  - BM_OpenOneHourMeeting: milliseconds from the open (a row click's call) to the first frame of the
//    meeting's screen on the notes tab: the screen's model with the player and the transcript, the view
//    and the notes editor. Median and longest. Goal: under 300 ms.
//
// Runs headless: offscreen unless $DISPLAY is set (./test.sh starts Xvfb), drawn by the software scene
// graph as the application draws its windows, on the tests' fakes. ./test.sh runs it briefly as a smoke
// test.

#include "../MeetingSamples.h"
#include "Meetings/MeetingStore.h"
#include "ui/WindowContentProvider.h"
#include "ui/dashboard/DashboardMeetingsModel.h"
#include "ui/support/WindowServicesFixture.h"

#include "QtBenchmarkMain.h"

#include <QElapsedTimer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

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

void BM_OpenOneHourMeeting(benchmark::State& state) {
    testing::WindowServicesFixture fixture;
    const MeetingSession meeting = hourOfTalk();
    fixture.meetingStore.upsert(meeting);
    QQuickView view;
    WindowRequest request;
    request.content = WindowContent::Dashboard;
    makeWindowContentProvider("Talvora", fixture.services())(view, request);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 680);
    view.setSource(QUrl(QStringLiteral("qrc:/ui/dashboard/DashboardMeetingsView.qml")));
    view.show();
    auto* meetings = qobject_cast<DashboardMeetingsModel*>(
        view.rootContext()->contextProperty("dashboardMeetings").value<QObject*>());
    if (!meetings || !waitForFrame(&view, true)) {
        state.SkipWithError("the meetings page did not open");
        return;
    }
    const QString id = QString::fromStdString(meeting.id.string());
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        meetings->open(id);
        if (!waitForFrame(&view, true) || !findByName(view.contentItem(), QStringLiteral("notesTextArea"))) {
            state.SkipWithError("the meeting's screen did not show");
            return;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        meetings->back();
        waitForFrame(&view, true);
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["transcript_lines"] = static_cast<double>(meeting.segments.size());
}
BENCHMARK(BM_OpenOneHourMeeting)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // As the application draws its windows.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return runQtBenchmarks(argc, argv);
}
