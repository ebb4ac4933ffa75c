#include "SelfTestEntry.h"

#include "Transcription/AppleSpeechEngine.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/ParakeetEngine.h"
#include "Transcription/SpeechAnalyzerEnvironment.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "Transcription/WhisperEngine.h"
#include "app/AppName.h"
#include "foundation/Paths.h"
#include "foundation/SettingsStore.h"
#include "history/SelfTest.h"
#include "platform/linux/EspeakSpeechSynthesizer.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "platform/linux/PocketSphinxSpeech.h"
#include "platform/linux/QtScheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <filesystem>
#include <memory>
#include <semaphore>
#include <vector>

namespace talvora {

namespace {

// The self test blocks the main thread while the checks run, so the timers and completions of the
// engines run on a scheduler with its own thread and event loop.
class SchedulerThread final : public QThread {
public:
    QtScheduler& start() {
        QThread::start();
        ready_.acquire();
        return *scheduler_;
    }

protected:
    void run() override {
        QtScheduler scheduler;
        scheduler_ = &scheduler;
        ready_.release();
        exec();
    }

private:
    std::binary_semaphore ready_{0};
    QtScheduler* scheduler_ = nullptr;
};

} // namespace

void SelfTestEntry::runAndExit() {
    static int argc = 1;
    static char name[] = "talvora";
    static char* argv[] = {name, nullptr};
    QCoreApplication core(argc, argv); // event loops need it; no window or service is started

    const BundleInfo& bundle = MainBundle::info();
    const AppPaths paths = AppPaths::resolve(AppName::displayName(), *bundle.bundleIdentifier);
    SettingsStore defaults(paths.defaultsFile());
    SchedulerThread schedulerThread;
    QtScheduler& scheduler = schedulerThread.start();
    PocketSphinxSpeech speech;
    LinuxSystemLocale systemLocale;
    EspeakSpeechSynthesizer synthesizer;
    const SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, *bundle.bundleIdentifier};
    const LocalModelPaths modelPaths(paths::dataHome());

    // Every check gets new engines, found by id in a registry as the application finds its own.
    auto makeEngine = [&](TranscriptionEngineID id) -> std::shared_ptr<TranscriptionEngine> {
        LocalModelStore store(defaults, modelPaths);
        TranscriptionEngineRegistry registry(
            {std::make_shared<AppleSpeechEngine>(environment),
             std::make_shared<WhisperEngine>(defaults, modelPaths, scheduler),
             std::make_shared<ParakeetEngine>()},
            defaults, store, scheduler);
        return registry.engine(id);
    };
    auto isInstalled = [&modelPaths](TranscriptionEngineID engine, const std::string& variant) {
        return modelPaths.isInstalled(engine, variant);
    };

    std::error_code ec;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    if (ec) temporary = "/tmp";

    SelfTest::runAndExit(SelfTest::Services{
        speech, systemLocale, synthesizer, defaults, isInstalled, makeEngine, scheduler, temporary, {}, {}});
}

} // namespace talvora
