#pragma once

#include "platform/OnDeviceLanguageModel.h"
#include "platform/ml/LanguageModelEngine.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvora {

// The on-device language model run on this computer's CPU from a model kept in a folder. Whoever keeps
// the models (the model library) says where the model stands: none on the machine, being downloaded,
// or here (then it is loaded). Availability follows:
//   no model, or a model that failed  -> unavailable, deviceNotEligible (the quiet basic-cleanup path)
//   downloading or loading            -> unavailable, modelNotReady
//   loaded                            -> available
//
// Everything the model does (loading, prefilling, answering) runs on one worker thread of its own, one
// request at a time in the order they came; requests made meanwhile wait their turn. A stop request ends
// a waiting request at once and a running one within one decoding step, with the cancellation error.
// Completions run once, on the worker thread or on the thread that asked to stop. All members may be
// called from any thread.
class LocalLanguageModel : public OnDeviceLanguageModel {
public:
    struct State {
        enum class Phase { NoModel, Downloading, Loading, Ready, Failed };
        Phase phase = Phase::NoModel;
        std::string model;   // the catalogue name of the model concerned; empty with no model
        double progress = 0; // while downloading, 0...1
        std::string message; // why it failed
        bool operator==(const State&) const = default;
    };

    // Answers are cut after this many tokens unless a request asks for another limit.
    static constexpr int kDefaultMaximumResponseTokens = 2048;

    explicit LocalLanguageModel(ml::LanguageModelEngineLoader loader);
    // Ends the request being answered (within the step under way, a prefill included) and every waiting
    // one with the cancellation error; sessions still held fail their later requests at once.
    ~LocalLanguageModel() override;
    LocalLanguageModel(const LocalLanguageModel&) = delete;
    LocalLanguageModel& operator=(const LocalLanguageModel&) = delete;

    // ---- Told by the model library ----
    // No model is on the machine (any loaded one is dropped).
    void showNoModel();
    void showDownloading(const std::string& model, double progress);
    // The model could not be had; the message says why.
    void showFailed(const std::string& model, const std::string& message);
    // The model is in the folder: loads it on the worker (ready once loaded, failed if it cannot be).
    // `languages` are the model's documented languages.
    void load(const std::string& model, const std::filesystem::path& folder,
              std::vector<std::string> languages);

    State state() const;
    // Runs after every change of state, on the thread that made it (the worker for a finished load).
    void setStateObserver(std::function<void(const State&)> observer);

    // ---- OnDeviceLanguageModel ----
    LanguageModelAvailability availability() override;
    std::vector<std::string> supportedLanguages() override;
    std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) override;

    // Waits until everything queued on the worker so far has run (tests, shutdown paths).
    void drain();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace talvora
