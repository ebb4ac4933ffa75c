// A Whisper model downloaded through the local hub while the Language & Model tab is on screen, as the
// application does it: the tab's "Download & Use" selects the model, the engine registry prepares it off
// the main thread (hub client, checkpoint conversion, loading), and every progress report travels to the
// model store and the tab on the Qt main thread.
//
// The hub on 127.0.0.1 serves a generated checkpoint of Whisper Base's dimensions in half precision
// (about 150 MB of weights; the tiny test dimensions in a smoke run, --benchmark_min_time below 1).
//
// Counters:
//  - download_MB and download_MBps: the weights file's size and how fast it came through, from the first
//    download report with a fraction to the first conversion report.
//  - prepare_s: from the click to the model being ready (download, conversion and loading).
//  - download_longest_main_gap_ms, download_gaps_over_50ms: the longest time the main thread did not get
//    to a 5 ms timer from the click to the end of the download, and how many such gaps exceeded 50 ms
//    (a frame would have been late); longest_main_gap_ms and gaps_over_50ms: the same over the whole
//    preparation (conversion and loading use every core: on a busy machine the main thread may wait
//    for one).
//  - progress_reports: how many progress reports reached the model store; refresh_ms: what one redraw
//    of the tab's state costs the main thread.
//
// Runs headless: offscreen unless $DISPLAY is set.

#include "KeldrinCore/ModelHubClient.h"
#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "Transcription/WhisperEngine.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeSystemLocale.h"
#include "platform/linux/QtScheduler.h"
#include "platform/ml/WhisperCheckpointConverter.h"
#include "platform/ml/WhisperModelWriter.h"
#include "support/FakeModelHub.h"
#include "support/SilentSpeechEngine.h"
#include "support/TestSupport.h"
#include "support/TokenizerFixtures.h"
#include "ui/settings/SpeechModelSettings.h"
#include "ui/settings/SpeechModelSettingsModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickView>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace talvora;
namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

bool gSmoke = false;

// A checkpoint with the hub's file names; Base's dimensions in half precision unless smoke-testing.
Result<void, Error> writeCheckpoint(const fs::path& folder) {
    WhisperModelWriter::StandardCheckpointOptions options;
    if (gSmoke) {
        options.dimensions = WhisperDimensions{80, 1500, 64, 2, 1, 51864, 448, 64, 2, 1};
    } else if (!WhisperModelWriter::dimensionsOf("base", options.dimensions)) {
        return fail(Error("Bench", 1, "no dimensions for base"));
    }
    options.dimensions.nVocab = 51864; // the English test vocabulary's size
    options.dtype = gSmoke ? SafeTensorsFile::DType::F32 : SafeTensorsFile::DType::F16;
    options.tiedProjection = false;
    options.alignmentHeads = {{options.dimensions.nTextLayer - 1, 0}};
    if (auto ok = WhisperModelWriter::writeStandardCheckpoint(folder, options); !ok) return ok;
    if (!talvora::testing::writeWhisperEnglishTokenizer(folder))
        return fail(Error("Bench", 1, "the test vocabulary is missing"));
    return {};
}

void BM_ModelDownloadWithTheTabOnScreen(benchmark::State& state) {
    const std::string variant = "openai_whisper-base";
    const std::string source = "openai/whisper-base";
    talvora::testing::TempDir temp;
    if (auto written = writeCheckpoint(temp / "checkpoint"); !written) {
        state.SkipWithError(written.error().message.c_str());
        return;
    }
    talvora::testing::FakeModelHub hub;
    if (!hub.started()) {
        state.SkipWithError("cannot listen on the loopback interface");
        return;
    }
    std::int64_t weightsBytes = 0;
    for (const auto& file : WhisperCheckpointConverter::checkpointFiles()) {
        std::string content = talvora::testing::readFile(temp / "checkpoint" / file);
        if (file == "model.safetensors") weightsBytes = std::int64_t(content.size());
        hub.addFile(source, file, content, file == "model.safetensors");
    }
    setenv(keldrin::ModelHubClient::kEndpointVariable, hub.endpoint().c_str(), 1);

    int run = 0;
    for (auto _ : state) {
        SettingsStore defaults;
        QtScheduler main;
        LocalModelStore store(defaults, LocalModelPaths(temp / ("data-" + std::to_string(run++))));
        auto whisper = std::make_shared<WhisperEngine>(defaults, store.paths(), main);
        TranscriptionEngineRegistry registry({std::make_shared<testing::SilentSpeechEngine>(), whisper},
                                             defaults, store, main);
        FakeSystemLocale locale;
        Published<std::string> language{"auto"};
        SpeechModelSettingsModel model(
            std::make_unique<SpeechModelSettings>(defaults, store, language, locale,
                                                  SpeechModelSettings::enginesOf(registry), nullptr),
            store);
        QQuickView view;
        view.rootContext()->setContextProperty(QStringLiteral("appDisplayName"), QStringLiteral("Talvora"));
        view.rootContext()->setContextProperty(QStringLiteral("speechModelSettings"), &model);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/ui/settings/SpeechModelSettingsView.qml")));
        view.resize(640, 900);
        view.show();
        QCoreApplication::processEvents();

        QElapsedTimer clock;
        qint64 downloadStart = -1, downloadEnd = -1, lastTick = -1, longestGap = 0, longestDownloadGap = 0;
        int gapsOver50 = 0, downloadGapsOver50 = 0, reports = 0;
        bool failed = false;
        std::string failure;
        Connection watch = store.preparing.observe([&](const LocalModelStore::PreparationMap& map) {
            ++reports;
            auto entry = map.find("whisper/" + variant);
            if (entry == map.end()) return;
            const auto& progress = entry->second;
            if (progress.phase == Phase::Downloading && progress.fraction && downloadStart < 0)
                downloadStart = clock.elapsed();
            if (progress.phase == Phase::Validating && downloadEnd < 0) downloadEnd = clock.elapsed();
            if (progress.phase == Phase::Failed) {
                failed = true;
                failure = progress.detail;
            }
        });
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0) {
                const qint64 gap = now - lastTick;
                longestGap = std::max(longestGap, gap);
                if (gap > 50) ++gapsOver50;
                if (downloadEnd < 0) {
                    longestDownloadGap = std::max(longestDownloadGap, gap);
                    if (gap > 50) ++downloadGapsOver50;
                }
            }
            lastTick = now;
        });

        clock.start();
        ticker.start(5);
        // What "Download & Use" on the row does.
        model.select(QString::fromStdString("whisper/" + variant));
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (failed || (whisper->isReady() && store.preparing().empty()) || clock.elapsed() > 600000)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        const qint64 total = clock.elapsed();
        // What the main thread spends on one progress report's redraw of the tab.
        QElapsedTimer refreshClock;
        refreshClock.start();
        for (int i = 0; i < 20; ++i) model.refresh();
        const double refreshMs = double(refreshClock.nsecsElapsed()) / 20e6;
        ticker.stop();
        view.hide();

        if (failed || !whisper->isReady()) {
            state.SkipWithError(("the model was not prepared: " + failure).c_str());
            break;
        }
        const double downloadSeconds = double(std::max<qint64>(1, downloadEnd - downloadStart)) / 1000.0;
        state.counters["download_MB"] = double(weightsBytes) / 1e6;
        state.counters["download_MBps"] = double(weightsBytes) / 1e6 / downloadSeconds;
        state.counters["prepare_s"] = double(total) / 1000.0;
        state.counters["download_longest_main_gap_ms"] = double(longestDownloadGap);
        state.counters["download_gaps_over_50ms"] = downloadGapsOver50;
        state.counters["longest_main_gap_ms"] = double(longestGap);
        state.counters["gaps_over_50ms"] = gapsOver50;
        state.counters["refresh_ms"] = refreshMs;
        state.counters["progress_reports"] = reports;
    }
    unsetenv(keldrin::ModelHubClient::kEndpointVariable);
}
BENCHMARK(BM_ModelDownloadWithTheTabOnScreen)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const std::string flag = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(flag, 0) == 0 && std::atof(arg.c_str() + flag.size()) < 1.0) gSmoke = true;
    }
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
