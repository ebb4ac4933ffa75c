#pragma once

#include "Transcription/TranscriptionEngine.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class LocalModelStore;
class SerialQueue;

// Knows which engines exist and which one the user selected ("transcription_engine"). Answers which
// engine to use now (the selected one when ready, else the speech analyser, with a reason) and prepares
// the selected engine in the background, mirroring its progress into the local model store on the main
// scheduler.
//
// The engines are handed in at construction, keyed by their own id (the first of an id wins); the
// speech-analyser engine must be among them. The set never changes afterwards.
class TranscriptionEngineRegistry {
public:
    struct Resolution {
        std::shared_ptr<TranscriptionEngine> engine;
        TranscriptionEngineID requested = TranscriptionEngineID::AppleSpeech;
        // Present exactly when `engine` is not the requested one.
        std::optional<std::string> reason;
        // For the user, one per spoken language that `engine` cannot hear and no ready engine can take
        // over: which language and why. Present at every resolution while it holds; the caller tells
        // the user once.
        std::vector<std::string> notices;
    };

    static constexpr const char* kSelectedEngineKey = "transcription_engine";

    // Throws std::invalid_argument when no speech-analyser engine is given: the fallback must exist.
    TranscriptionEngineRegistry(std::vector<std::shared_ptr<TranscriptionEngine>> engines,
                                SettingsStore& defaults, LocalModelStore& store, Scheduler& main);
    // Waits for a preparation call still being made on the preparation worker.
    ~TranscriptionEngineRegistry();

    // The application's engines: the given speech-analyser engine, the Whisper engine (models below the
    // store's folders, live previews timed on `main`) and the Parakeet engine.
    static std::vector<std::shared_ptr<TranscriptionEngine>>
    standardEngines(std::shared_ptr<TranscriptionEngine> speechAnalyser, SettingsStore& defaults,
                    const LocalModelStore& store, Scheduler& main);
    TranscriptionEngineRegistry(const TranscriptionEngineRegistry&) = delete;
    TranscriptionEngineRegistry& operator=(const TranscriptionEngineRegistry&) = delete;

    // The registered engine of an id, or null.
    std::shared_ptr<TranscriptionEngine> engine(TranscriptionEngineID id) const;
    const std::map<TranscriptionEngineID, std::shared_ptr<TranscriptionEngine>>& engines() const {
        return engines_;
    }

    // Read from the user defaults at every call: "whisper" and "parakeet" select those engines; anything
    // else (or nothing) selects the speech analyser. Any thread.
    TranscriptionEngineID selectedID() const;
    // Never fails. Any thread. A fallback is logged once for as long as its reason holds, not at every
    // call (each dictation resolves, some twice).
    Resolution resolve() const;
    // The same, for the languages the user speaks (codes or locales; see
    // SpokenLanguageSelection::spokenLanguages). Where the speech analyser would transcribe and cannot
    // hear one of them, another engine that is ready and can hear all of them takes over, with a reason
    // (the language routes decide which); without one the analyser stays and `notices` say which
    // language cannot be heard and why. Before the analyser's locales are known nothing changes.
    Resolution resolve(const std::vector<std::string>& spokenLanguages) const;
    // The locales the speech analyser can hear ("en-US"), as its platform reports them. An empty list
    // means not known. Any thread.
    void setSpeechAnalyserLocales(std::vector<std::string> locales);
    std::vector<std::string> speechAnalyserLocales() const;
    // The message for a spoken language (a code) that the speech analyser, with these locales, cannot
    // hear; `whisperSelected` says that Whisper is chosen but not ready yet.
    static std::string cannotHearNotice(const std::string& language,
                                        const std::vector<std::string>& analyserLocales,
                                        bool whisperSelected);
    // Starts getting the selected engine ready and returns at once. The engine's prepare() is called on
    // the registry's preparation worker (never the main thread); progress and failures reach the model
    // store on the main scheduler. Calls are made in request order. A preparation of another model still
    // running is stopped first; its entry leaves the store once it has stopped. With the speech analyser
    // selected, it loads the analyser's model for the language, so the first dictation does not wait for
    // it. A preparation that fails gives the choice back to the speech analyser, which is what
    // transcribes from then on: the failed model is tried again only when the user chooses it again.
    // Main thread.
    void prepareSelected(const std::string& language);
    // Stops the running preparation of the model with this key ("whisper/openai_whisper-small"), if
    // any; its entry leaves the store once it has stopped. Main thread.
    void cancelPreparation(const std::string& modelKey);

    // What keeps the selected engine from being used, for the status menu and the fallback notice.
    // What the log keeps of one preparation's reports: the first report of each phase, then one for
    // every further 10 % of a measured step (its end included), and a changed text of an unmeasured one;
    // never a report without text. Thread-safe (an engine reports from its own thread).
    class PreparationLogFilter {
    public:
        bool admits(const ModelPreparationProgress& report);

    private:
        std::mutex mutex_;
        std::optional<ModelPreparationProgress::Phase> phase_;
        int tenth_ = -1;
        std::string detail_;
    };

    struct PreparationStatus {
        std::string text;  // "Whisper: downloading the model (42%)", "Whisper unavailable: <reason>"
        std::string why;   // the same without the engine's name: "downloading the model (42%)", "<reason>"
        std::string cause; // the same while the reason is the same (not the fraction)
    };
    // Nothing while the selected engine is ready, is the speech analyser, or has no model being prepared
    // or failed in the store. Main thread.
    std::optional<PreparationStatus> selectedPreparationStatus() const;
    static PreparationStatus preparationStatus(TranscriptionEngineID engine,
                                               const ModelPreparationProgress& progress);
    // Fires on the main thread after every change of the model store (each progress report among them).
    Signal<>& preparationChanged();

private:
    std::map<TranscriptionEngineID, std::shared_ptr<TranscriptionEngine>> engines_;
    SettingsStore& defaults_;
    LocalModelStore& store_;
    Scheduler& main_;
    Logger log_{"TranscriptionEngine"};
    // The fallback reason logged last; none once the selected engine was used again.
    mutable std::mutex fallbackMutex_;
    mutable std::optional<std::string> loggedFallback_;
    mutable std::mutex localesMutex_;
    std::vector<std::string> analyserLocales_;
    // The latest preparation asked for and not yet finished (main thread).
    struct Running {
        TranscriptionEngineID engine = TranscriptionEngineID::AppleSpeech;
        std::string key;
        std::uint64_t serial = 0;
    };
    void stopRunning();
    void prepareSpeechAnalyser(const std::string& language);
    // After the selected engine's preparation failed: the speech analyser becomes the choice.
    void chooseSpeechAnalyserAfterFailure(TranscriptionEngineID failed, const std::string& language);
    std::optional<Running> running_;
    std::uint64_t nextSerial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<SerialQueue> preparation_;
};

} // namespace talvora
