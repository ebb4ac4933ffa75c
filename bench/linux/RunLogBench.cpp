// How soon the settings window's Run Log page shows a full history: 20 stored runs, each with its saved
// recording (a WAV file of 3 to 12 s) and a context screenshot.
//
//  - BM_RunLogFirstFrame: milliseconds from picking the page in an open settings window (its view built
//    over the controller's list of runs, compiled the first time) to the first frame that shows it: cold
//    (the first page of the process), then the median and longest of the pages built after it. Goal:
//    under 200 ms.
//  - BM_RunLogOpenCard: milliseconds from a click on a card to the frame that shows its open body, with
//    the audio player reading the recording's length from the file. Median and longest.
//
// Runs headless: offscreen unless $DISPLAY is set; QT_QUICK_BACKEND=software gives the figures of a
// machine without a GPU. The controller runs on the tests' fakes, the recordings are read by the real
// player (no sound is played). Built by its own lines in bench/CMakeLists.txt.

#include "QtBenchmarkMain.h"
#include "app/AppState.h"
#include "history/SavedAudioFileName.h"
#include "platform/linux/PulseAudioFilePlayer.h"
#include "platform/linux/QtApplicationShell.h"
#include "support/TestSupport.h"
#include "ui/WindowContentProvider.h"
#include "ui/support/WindowServicesFixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace talvora;

// A small PNG screenshot (8 × 8) as the context capture stores it.
constexpr const char* kScreenshot =
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAbElEQVR4nA3JQQEAMAgDMZSgBCV9nwiUVEmVoGjLN1VUU0OJWspUqKOq"
    "6KaHFr206dBH/5hmhhGzjJkwx/xQo0FCi4yCDv3YZocVu6zZsMf+cOPBwouNgw//SJMhIktMQo78uOaGE7ecuXDHPfm/"
    "TYE+nqFtAAAAAElFTkSuQmCC";

// The controller with a data folder holding 20 runs and their recordings.
struct History {
    testing::TempDir data;
    testing::WindowServicesFixture fixture;
    PulseAudioFilePlayer player{"com.talvora.bench"};

    History() {
        fixture.app.paths.dataDirectory = data.path();
        fixture.appState = std::make_unique<AppState>(fixture.app.makeServices());
        auto& appState = *fixture.appState;
        const auto folder = *appState.audioStorageDirectory();
        for (int i = 0; i < AppState::maxPipelineHistoryCount; ++i) {
            PipelineHistoryItem item;
            item.timestamp = Date{1'765'000'000.0 - i * 300};
            item.rawTranscript =
                "so the deploy of the billing service is done and the dashboards look fine " +
                std::to_string(i);
            item.postProcessedTranscript =
                "The deploy of the billing service is done; the dashboards look fine.";
            item.postProcessingStatus =
                i % 5 == 0 ? "Error: The transcription model did not answer" : "Cleaned";
            item.postProcessingPrompt = "Clean up the transcript.";
            item.contextPrompt = "Application: Terminal";
            item.contextSummary = "Terminal, deploy.sh";
            item.contextScreenshotDataURL = kScreenshot;
            item.customVocabulary = "Kubernetes, Grafana, billing-service, SRE, on-call, PagerDuty";
            const std::string name = SavedAudioFileName::make(Uuid::random());
            writeTone(folder / name, 3 + i % 10);
            item.audioFileName = name;
            appState.pipelineHistoryStore().append(item, AppState::maxPipelineHistoryCount);
        }
        appState.pipelineHistory.set(*appState.pipelineHistoryStore().loadAllHistory());
    }

    static void writeTone(const std::filesystem::path& path, double seconds) {
        const auto frames = static_cast<std::uint32_t>(seconds * 16000);
        std::vector<std::int16_t> samples(frames);
        for (std::uint32_t i = 0; i < frames; ++i)
            samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 330 * i / 16000.0));
        std::ofstream out(path, std::ios::binary);
        auto le32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto le16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        le32(36 + frames * 2);
        out.write("WAVEfmt ", 8);
        le32(16);
        le16(1);
        le16(1);
        le32(16000);
        le32(32000);
        le16(2);
        le16(16);
        out.write("data", 4);
        le32(frames * 2);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(frames * 2));
    }

    WindowServices services() {
        auto base = fixture.services();
        return WindowServices{base.appState,          base.main,         base.defaults,
                              base.permissions,       base.workspace,    base.audioDevices,
                              base.audioCapture,      base.localModels,  base.engines,
                              base.speechEnvironment, base.systemLocale, base.refreshOverlaySettings,
                              base.pasteboard,        base.alerts,       player};
    }
};


// A view showing the Run Log page, with the models the settings window gives it.
std::unique_ptr<QQuickView> openPage(const WindowServices& services, double& ms) {
    auto view = std::make_unique<QQuickView>();
    WindowRequest request;
    request.content = WindowContent::Settings;
    // The settings window with its models, as when the user picks the Run Log tab in it; the page then
    // takes the window's place. Only the page is timed: its view over the list, built afresh.
    makeWindowContentProvider("Talvora", services)(*view, request);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(720, 640);
    view->show();
    waitForFrame(*view, true);
    QElapsedTimer clock;
    clock.start();
    view->setSource(QUrl(QStringLiteral("qrc:/ui/settings/RunLogView.qml")));
    const bool drawn = waitForFrame(*view, true);
    ms = drawn ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1;
    return view;
}

void BM_RunLogFirstFrame(benchmark::State& state) {
    History history;
    const WindowServices services = history.services();
    static double cold = -1;
    std::vector<double> warm;
    for (auto _ : state) {
        double ms = -1;
        auto view = openPage(services, ms);
        if (ms < 0) {
            state.SkipWithError("the Run Log page drew no frame");
            return;
        }
        if (cold < 0)
            cold = ms;
        else
            warm.push_back(ms);
        view.reset();
        QCoreApplication::processEvents();
    }
    state.counters["cold_ms"] = cold;
    if (!warm.empty()) {
        state.counters["median_ms"] = median(warm);
        state.counters["longest_ms"] = *std::max_element(warm.begin(), warm.end());
    }
}
BENCHMARK(BM_RunLogFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RunLogOpenCard(benchmark::State& state) {
    History history;
    double ms = -1;
    auto view = openPage(history.services(), ms);
    QObject* model = view->rootContext()->contextProperty("runLog").value<QObject*>();
    std::vector<double> times;
    int row = 0;
    for (auto _ : state) {
        const QString id =
            model->property("count").toInt() > 0
                ? static_cast<QAbstractItemModel*>(model)->index(row % 5, 0).data(Qt::UserRole + 1).toString()
                : QString();
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(model, "toggleExpanded", Q_ARG(QString, id));
        if (!waitForFrame(*view, true)) {
            state.SkipWithError("no frame after opening a card");
            return;
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QMetaObject::invokeMethod(model, "toggleExpanded", Q_ARG(QString, id));
        waitForFrame(*view, true);
        ++row;
    }
    state.counters["median_ms"] = median(times);
    state.counters["longest_ms"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_RunLogOpenCard)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) { return runQtBenchmarks(argc, argv); }
