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

MeetingSession hourOfTalk() {
    static const char* kWords[] = {"so",   "the",     "budget", "for",     "next", "quarter", "looks",
                                   "fine", "however", "we",     "should",  "ask",  "about",   "hiring,",
                                   "and",  "launch.", "Right?", "exactly", "yes",  "Thanks."};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> lineLength(8, 30);
    MeetingSession meeting;
    meeting.id = Uuid::random();
    meeting.title = "Quarterly planning";
    meeting.createdAt = Date{1741944360};
    meeting.durationSeconds = 3600;
    meeting.status = MeetingStatus::ready;
    size_t words = 0;
    double start = 0;
    while (words < 10000) {
        MeetingSegment segment;
        segment.id = Uuid::random();
        segment.speaker = meeting.segments.size() % 2 ? MeetingSpeaker::others : MeetingSpeaker::you;
        segment.start = start;
        const int count = lineLength(random);
        for (int i = 0; i < count; ++i) {
            if (i) segment.text += ' ';
            segment.text += kWords[random() % std::size(kWords)];
        }
        words += static_cast<size_t>(count);
        start += count * 0.36;
        segment.end = start;
        meeting.segments.push_back(std::move(segment));
    }
    MeetingNotes notes;
    notes.title = "Quarterly planning";
    notes.summary = "The budget for next quarter looks fine; hiring and the launch date need answers.";
    for (int i = 0; i < 8; ++i) {
        notes.keyPoints.push_back("Point " + std::to_string(i + 1) + " about the **budget** and the launch");
        notes.actionItems.push_back("Owner " + std::to_string(i + 1) + " follows up on hiring");
    }
    notes.decisions = {"Keep the launch in May", "Hire two engineers"};
    meeting.notes = std::move(notes);
    return meeting;
}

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
