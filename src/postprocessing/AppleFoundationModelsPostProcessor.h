#pragma once

#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Result.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "foundation/Uuid.h"
#include "platform/LanguageRecognizer.h"
#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/AppWritingContext.h"
#include "postprocessing/ModelCall.h"
#include "postprocessing/SmartCleanupError.h"
#include "postprocessing/SmartCleanupRequest.h"
#include "postprocessing/SmartCleanupResponse.h"
#include "postprocessing/WakeCommandResponse.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

template <class T> class ModelJob;

// The one place that talks to the on-device language model: smart cleanup of a finished dictation,
// Edit Mode rewrites of a selection, stored transforms and wake commands. Its state (the pre-warmed
// sessions) lives on its own serial queue; waits (model readiness, the model call and its time-out)
// run on the scheduler's clock and never block a thread.
//
// Every job takes a completion that runs exactly once, on the scheduler's thread, with the result or
// an error: a SmartCleanupError, the platform model's error unchanged, or the cancellation error
// after ModelCall::cancel(). Create and destroy the processor on the scheduler's thread; destroying it
// cancels the jobs still running.
class AppleFoundationModelsPostProcessor {
public:
    template <class T> using Completion = std::function<void(Result<T, Error>)>;

    // Time-outs are clamped to this range; a time-out that is not a number counts as 0.
    static constexpr double kMaximumTimeout = 300.0;
    // How long cleanup waits for a model that is still getting ready, and how often it looks.
    static constexpr double kReadinessWait = 0.8;
    static constexpr double kReadinessPollInterval = 0.08;

    // An Edit Mode request: the selection and the spoken editing command, with the destination.
    struct SelectionTransform {
        std::string selectedText;
        std::string command;
        std::optional<std::string> appName;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> windowTitle;
        std::vector<std::string> vocabulary;
        WritingFormality formality = WritingFormality::Balanced;
        std::optional<Uuid> sessionID; // the Edit Mode session pre-warmed for this recording, if any
        // Who asked, named when the answer is refused: Edit Mode, or the selection assistant's rewrites.
        SmartCleanupError::Feature feature = SmartCleanupError::Feature::EditMode;
    };

    // A wake command: the request spoken after the wake phrase, with everything known about the
    // destination.
    struct WakeCommand {
        std::string command;
        std::optional<std::string> appName;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> windowTitle;
        std::string contextSummary;
        std::optional<std::string> selectedText;
        std::optional<std::string> previousText; // the text the user inserted most recently
        std::optional<std::string> screenText;   // the visible text of the focused window
        std::vector<std::string> vocabulary;
        WritingFormality formality = WritingFormality::Balanced;
    };

    // The recogniser finds the language of transcripts (for the language-support check and the
    // pinned-language hint).
    AppleFoundationModelsPostProcessor(OnDeviceLanguageModel& model, LanguageRecognizer& recognizer,
                                       Scheduler& scheduler, std::string queueLabel = "language-model");
    ~AppleFoundationModelsPostProcessor();
    AppleFoundationModelsPostProcessor(const AppleFoundationModelsPostProcessor&) = delete;
    AppleFoundationModelsPostProcessor& operator=(const AppleFoundationModelsPostProcessor&) = delete;

    // Pre-warms one session (cleanup, or Edit Mode) for the recording that just started, replacing any
    // earlier one. Does nothing while the model is unavailable. Never fails.
    void prepare(const Uuid& sessionID, bool editMode);
    // Drops the pre-warmed session of that recording, if it is still there.
    void cancel(const Uuid& sessionID);

    // Smart cleanup of a finished transcript. Waits up to 0.8 s for a model that is not ready yet; uses
    // (and then drops) the session pre-warmed under `sessionID`, or a new one.
    ModelCall cleanup(SmartCleanupRequest request, std::optional<Uuid> sessionID, double timeout,
                      Completion<SmartCleanupResponse> completion);
    // Edit Mode: rewrites the selection by a spoken editing command. Drops every pre-warmed session.
    ModelCall transformSelection(SelectionTransform request, double timeout,
                                 Completion<SmartCleanupResponse> completion);
    // Rewrites the text by a stored transform's directive.
    ModelCall applyTransform(std::string instruction, std::string text, std::vector<std::string> vocabulary,
                             double timeout, Completion<SmartCleanupResponse> completion);
    // Fulfils a wake command: the text to insert, or to put in place of the previous text.
    ModelCall executeCommand(WakeCommand request, double timeout, Completion<WakeCommandResponse> completion);

    // True for errors worth one more attempt: a model that was not ready yet, or a rate-limited model.
    static bool isRetryable(const Error& error);

    // Waits until everything queued on the processor's queue so far has run.
    void drain();

private:
    using Session = std::shared_ptr<LanguageModelSession>;
    using Answer = Result<std::string, Error>;
    // Continues a job on the queue with the model's answer and the scheduler time it arrived at.
    using AnswerHandler = std::function<void(Answer, double arrivedAt)>;

    template <class T> std::shared_ptr<ModelJob<T>> startJob(Completion<T> completion);
    template <class T> void onQueue(const std::shared_ptr<ModelJob<T>>& job, std::function<void()> step);
    template <class T>
    void afterOnQueue(double seconds, const std::shared_ptr<ModelJob<T>>& job, std::function<void()> step);
    template <class T>
    void respond(const Session& session, const std::string& prompt, double timeout,
                 const std::shared_ptr<ModelJob<T>>& job, AnswerHandler handler);

    // Queue-only helpers.
    void awaitModelReadiness(double deadline, const std::shared_ptr<ModelJob<SmartCleanupResponse>>& job,
                             std::function<void()> next);
    void continueCleanup(const std::shared_ptr<ModelJob<SmartCleanupResponse>>& job,
                         const std::shared_ptr<const SmartCleanupRequest>& request,
                         std::optional<Uuid> sessionID, double timeout);
    std::optional<Error> assertModelSpeaks(const std::string& transcript);
    Error unavailableError();
    Session takePreparedSession(const Uuid& sessionID);

    OnDeviceLanguageModel& model_;
    LanguageRecognizer& recognizer_;
    Scheduler& scheduler_;
    Lifetime lifetime_;

    // Touched only on the queue.
    std::map<Uuid, Session> preparedSessions_;

    std::mutex jobsMutex_;
    std::vector<std::weak_ptr<ModelCallControl>> jobs_;

    // Last, so it stops (and finishes its running task) before anything above goes away.
    SerialQueue queue_;
};

} // namespace talvora
