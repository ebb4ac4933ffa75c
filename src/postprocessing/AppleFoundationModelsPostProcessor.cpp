#include "postprocessing/AppleFoundationModelsPostProcessor.h"

#include "Transcription/TranscriptLanguage.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"
#include "postprocessing/CleanupPrompt.h"
#include "postprocessing/ModelJob.h"
#include "postprocessing/ModelOutput.h"
#include "postprocessing/PromptText.h"
#include "postprocessing/SmartCleanupError.h"
#include "postprocessing/TransformPrompt.h"
#include "postprocessing/WakeCommandPrompt.h"

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {

// Every request: deterministic answers, the model's own sampling and length.
const LanguageModelGenerationOptions kGenerationOptions{std::nullopt, 0.0, std::nullopt};

double boundedTimeout(double seconds) {
    if (std::isnan(seconds) || seconds < 0) return 0;
    return std::min(seconds, AppleFoundationModelsPostProcessor::kMaximumTimeout);
}

bool hasText(const std::optional<std::string>& value) { return value && !text::trimmed(*value).empty(); }

} // namespace

AppleFoundationModelsPostProcessor::AppleFoundationModelsPostProcessor(OnDeviceLanguageModel& model,
                                                                       LanguageRecognizer& recognizer,
                                                                       Scheduler& scheduler,
                                                                       std::string queueLabel)
    : model_(model), recognizer_(recognizer), scheduler_(scheduler), queue_(std::move(queueLabel)) {}

AppleFoundationModelsPostProcessor::~AppleFoundationModelsPostProcessor() {
    std::vector<std::weak_ptr<ModelCallControl>> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        jobs.swap(jobs_);
    }
    for (auto& weak : jobs)
        if (auto job = weak.lock()) job->cancel();
}

void AppleFoundationModelsPostProcessor::drain() { queue_.drain(); }

bool AppleFoundationModelsPostProcessor::isRetryable(const Error& error) {
    if (error.is(SmartCleanupError::kDomain, SmartCleanupError::Unavailable))
        return SmartCleanupError::unavailableReason(error.message) ==
               LanguageModelUnavailableReason::ModelNotReady;
    return LanguageModelGenerationError::isRateLimited(error);
}

// Jobs and hops

template <class T>
std::shared_ptr<ModelJob<T>> AppleFoundationModelsPostProcessor::startJob(Completion<T> completion) {
    auto job = std::make_shared<ModelJob<T>>(scheduler_, std::move(completion));
    std::lock_guard lock(jobsMutex_);
    std::erase_if(jobs_, [](const std::weak_ptr<ModelCallControl>& weak) { return weak.expired(); });
    jobs_.push_back(job);
    return job;
}

template <class T>
void AppleFoundationModelsPostProcessor::onQueue(const std::shared_ptr<ModelJob<T>>& job,
                                                 std::function<void()> step) {
    if (!queue_.async([job, step = std::move(step)] {
            if (!job->isCancelled()) step();
        }))
        job->finish(fail(Error::cancelled()));
}

template <class T>
void AppleFoundationModelsPostProcessor::afterOnQueue(double seconds, const std::shared_ptr<ModelJob<T>>& job,
                                                      std::function<void()> step) {
    scheduler_.after(seconds, lifetime_.guard([this, job, step = std::move(step)]() mutable {
        if (!job->isCancelled()) onQueue(job, std::move(step));
    }));
}

// The model call: the answer races the time-out on the scheduler's clock, the loser is cancelled, and
// the job continues on the queue with exactly one of: the answer, the model's error or timedOut.
template <class T>
void AppleFoundationModelsPostProcessor::respond(const Session& session, const std::string& prompt,
                                                 double timeout, const std::shared_ptr<ModelJob<T>>& job,
                                                 AnswerHandler handler) {
    const double seconds = boundedTimeout(timeout);
    RaceHandle race = raceWithTimeout<Answer>(
        scheduler_, seconds,
        [session, prompt](std::stop_token stop, std::function<void(Answer)> finish) {
            session->respond(
                prompt, kGenerationOptions, std::move(stop),
                [session, finish = std::move(finish)](Answer answer) { finish(std::move(answer)); });
        },
        lifetime_.guard([this, job, seconds, handler = std::move(handler)](std::optional<Answer> outcome) {
            if (job->isCancelled()) return;
            const double arrivedAt = scheduler_.now();
            auto answer = std::make_shared<Answer>(
                outcome ? std::move(*outcome) : Answer(fail(SmartCleanupError::timedOut(seconds))));
            onQueue(job, [handler, answer, arrivedAt] { handler(std::move(*answer), arrivedAt); });
        }));
    job->attach(race);
}

// Sessions

void AppleFoundationModelsPostProcessor::prepare(const Uuid& sessionID, bool editMode) {
    queue_.async([this, sessionID, editMode] {
        if (!model_.availability().isAvailable) return;
        Session session =
            model_.makeSession(std::string(editMode ? TransformPrompt::editSessionInstructions()
                                                    : CleanupPrompt::cleanupSessionInstructions()));
        // At most one pre-warmed session exists: the newest recording's.
        preparedSessions_.clear();
        preparedSessions_.emplace(sessionID, session);
        session->prewarm(std::nullopt);
    });
}

void AppleFoundationModelsPostProcessor::cancel(const Uuid& sessionID) {
    queue_.async([this, sessionID] { preparedSessions_.erase(sessionID); });
}

AppleFoundationModelsPostProcessor::Session
AppleFoundationModelsPostProcessor::takePreparedSession(const Uuid& id) {
    auto it = preparedSessions_.find(id);
    if (it == preparedSessions_.end()) return nullptr;
    Session session = std::move(it->second);
    preparedSessions_.erase(it);
    return session;
}

// Availability and language

Error AppleFoundationModelsPostProcessor::unavailableError() {
    // The reason comes from a fresh reading; a model that became available meanwhile has none.
    const LanguageModelAvailability now = model_.availability();
    return now.isAvailable ? SmartCleanupError::unavailable("unknown reason")
                           : SmartCleanupError::unavailable(now.reason);
}

void AppleFoundationModelsPostProcessor::awaitModelReadiness(
    double deadline, const std::shared_ptr<ModelJob<SmartCleanupResponse>>& job, std::function<void()> next) {
    if (!(scheduler_.now() < deadline) || model_.availability().isAvailable) {
        next();
        return;
    }
    afterOnQueue(kReadinessPollInterval, job,
                 [this, deadline, job, next] { awaitModelReadiness(deadline, job, next); });
}

std::optional<Error> AppleFoundationModelsPostProcessor::assertModelSpeaks(const std::string& transcript) {
    const TranscriptScript script = TranscriptLanguage::dominantScript(transcript);
    // Latin-script text in any language is left to the model.
    if (script == TranscriptScript::Latin || script == TranscriptScript::Undetermined) return std::nullopt;
    const auto identifier = TranscriptLanguage::detectLanguageIdentifier(transcript, recognizer_);
    if (!identifier) return std::nullopt;
    const auto code = prompttext::languageCode(*identifier);
    if (!code) return std::nullopt;
    const auto supported = model_.supportedLanguages();
    if (supported.empty()) return std::nullopt;
    for (const auto& language : supported)
        if (prompttext::languageCode(language) == code) return std::nullopt;
    const std::string name = prompttext::englishLanguageName(*code).value_or(*code);
    return SmartCleanupError::unavailable("the on-device model does not support " + name);
}

// Cleanup

ModelCall AppleFoundationModelsPostProcessor::cleanup(SmartCleanupRequest request,
                                                      std::optional<Uuid> sessionID, double timeout,
                                                      Completion<SmartCleanupResponse> completion) {
    auto job = startJob(std::move(completion));
    auto shared = std::make_shared<const SmartCleanupRequest>(std::move(request));
    onQueue(job, [this, job, shared, sessionID, timeout] {
        const LanguageModelAvailability first = model_.availability();
        auto next = [this, job, shared, sessionID, timeout] {
            continueCleanup(job, shared, sessionID, timeout);
        };
        // Only cleanup waits, and only for a model that is on its way.
        if (!first.isAvailable && first.reason == LanguageModelUnavailableReason::ModelNotReady)
            awaitModelReadiness(scheduler_.now() + kReadinessWait, job, next);
        else
            next();
    });
    return ModelCall(job);
}

void AppleFoundationModelsPostProcessor::continueCleanup(
    const std::shared_ptr<ModelJob<SmartCleanupResponse>>& job,
    const std::shared_ptr<const SmartCleanupRequest>& request, std::optional<Uuid> sessionID,
    double timeout) {
    if (!model_.availability().isAvailable) return job->finish(fail(unavailableError()));
    if (auto refusal = assertModelSpeaks(request->transcript)) return job->finish(fail(*refusal));

    Session session;
    if (sessionID) {
        session = takePreparedSession(*sessionID);
        preparedSessions_.clear();
    }
    if (!session) session = model_.makeSession(std::string(CleanupPrompt::cleanupSessionInstructions()));

    auto prompt = std::make_shared<const std::string>(CleanupPrompt::cleanupPrompt(*request, recognizer_));
    const double start = scheduler_.now();
    respond(session, *prompt, timeout, job,
            [job, request, prompt, start](Answer answer, double arrivedAt) {
                if (!answer) return job->finish(fail(answer.error()));
                std::string text = ModelOutput::normalizeCommandOutput(answer.value());
                if (request->textBeforeCaret)
                    text = CleanupPrompt::stripRepeatedCaretPrefix(text, *request->textBeforeCaret);
                text = CleanupPrompt::harmonizeCaseWithCaretContext(text, *request);
                auto valid = ModelOutput::validate(text, request->transcript, /*allowsExpansion=*/false,
                                                   /*translationRequested=*/!request->outputLanguage.empty());
                if (!valid) return job->finish(fail(valid.error()));
                job->finish(SmartCleanupResponse{std::move(text), *prompt, arrivedAt - start});
            });
}

// Transforms

ModelCall
AppleFoundationModelsPostProcessor::transformSelection(SelectionTransform request, double timeout,
                                                       Completion<SmartCleanupResponse> completion) {
    auto job = startJob(std::move(completion));
    auto shared = std::make_shared<const SelectionTransform>(std::move(request));
    onQueue(job, [this, job, shared, timeout] {
        const SelectionTransform& r = *shared;
        if (!model_.availability().isAvailable) return job->finish(fail(unavailableError()));
        Session session = r.sessionID ? takePreparedSession(*r.sessionID) : nullptr;
        preparedSessions_.clear();
        if (!session) session = model_.makeSession(std::string(TransformPrompt::editSessionInstructions()));

        auto prompt = std::make_shared<const std::string>(
            TransformPrompt::selectionPrompt(r.selectedText, r.command, r.appName, r.bundleIdentifier,
                                             r.windowTitle, r.vocabulary, r.formality));
        const double start = scheduler_.now();
        respond(session, *prompt, timeout, job, [this, job, shared, prompt, start](Answer answer, double) {
            if (!answer) return job->finish(fail(answer.error()));
            std::string text = ModelOutput::normalizeCommandOutput(answer.value());
            auto valid = ModelOutput::validate(text, shared->selectedText, /*allowsExpansion=*/true,
                                               TranscriptLanguage::mentionsTranslation(shared->command),
                                               shared->feature);
            if (!valid) return job->finish(fail(valid.error()));
            job->finish(SmartCleanupResponse{std::move(text), *prompt, scheduler_.now() - start});
        });
    });
    return ModelCall(job);
}

ModelCall AppleFoundationModelsPostProcessor::applyTransform(std::string instruction, std::string text,
                                                             std::vector<std::string> vocabulary,
                                                             double timeout,
                                                             Completion<SmartCleanupResponse> completion) {
    auto job = startJob(std::move(completion));
    auto directive = std::make_shared<const std::string>(std::move(instruction));
    auto source = std::make_shared<const std::string>(std::move(text));
    onQueue(job, [this, job, directive, source, vocabulary = std::move(vocabulary), timeout] {
        if (!model_.availability().isAvailable) return job->finish(fail(unavailableError()));
        Session session = model_.makeSession(TransformPrompt::transformSessionInstructions(*directive));
        auto prompt =
            std::make_shared<const std::string>(TransformPrompt::transformPrompt(*source, vocabulary));
        const double start = scheduler_.now();
        respond(
            session, *prompt, timeout, job,
            [this, job, directive, source, prompt, start](Answer answer, double) {
                if (!answer) return job->finish(fail(answer.error()));
                std::string rewritten = ModelOutput::normalizeCommandOutput(answer.value());
                auto valid = ModelOutput::validate(rewritten, *source, /*allowsExpansion=*/true,
                                                   TranscriptLanguage::mentionsTranslation(*directive),
                                                   SmartCleanupError::Feature::Transform);
                if (!valid) return job->finish(fail(valid.error()));
                job->finish(SmartCleanupResponse{std::move(rewritten), *prompt, scheduler_.now() - start});
            });
    });
    return ModelCall(job);
}

// Wake commands

ModelCall AppleFoundationModelsPostProcessor::executeCommand(WakeCommand request, double timeout,
                                                             Completion<WakeCommandResponse> completion) {
    auto job = startJob(std::move(completion));
    auto shared = std::make_shared<const WakeCommand>(std::move(request));
    onQueue(job, [this, job, shared, timeout] {
        const WakeCommand& r = *shared;
        if (!model_.availability().isAvailable) return job->finish(fail(unavailableError()));
        const std::string command(text::trimmed(r.command));
        if (command.empty())
            return job->finish(fail(SmartCleanupError::emptyOutput(SmartCleanupError::Feature::WakeCommand)));
        // Pre-warmed sessions belong to dictation cleanup and Edit Mode; a wake command never takes one.
        Session session = model_.makeSession(std::string(WakeCommandPrompt::commandSessionInstructions()));
        auto prompt = std::make_shared<const std::string>(WakeCommandPrompt::commandPrompt(
            command, r.appName, r.bundleIdentifier, r.windowTitle, r.contextSummary, r.selectedText,
            r.previousText, r.screenText, r.vocabulary, r.formality));
        const double start = scheduler_.now();
        respond(session, *prompt, timeout, job, [this, job, shared, prompt, start](Answer answer, double) {
            if (!answer) return job->finish(fail(answer.error()));
            auto parsed = WakeCommandPrompt::parseWakeCommandOutput(
                ModelOutput::normalizeCommandOutput(answer.value()));
            constexpr auto kFeature = SmartCleanupError::Feature::WakeCommand;
            if (parsed.text.empty()) return job->finish(fail(SmartCleanupError::emptyOutput(kFeature)));
            // Bound by the request and the texts it works on; the screen is read-only reference, which
            // the answer may quote but which does not widen what it may grow to.
            std::string source(text::trimmed(shared->command));
            for (const auto* part : {&shared->previousText, &shared->selectedText})
                if (hasText(*part)) source += "\n" + **part;
            const std::string_view screen = hasText(shared->screenText) ? *shared->screenText : "";
            if (auto valid =
                    ModelOutput::check(parsed.text, source, ModelOutput::Length::Expansion, kFeature, screen);
                !valid)
                return job->finish(fail(valid.error()));
            // Only a previous text that was in the prompt can be replaced.
            const bool replaces = parsed.replacesPreviousText && hasText(shared->previousText);
            job->finish(
                WakeCommandResponse{std::move(parsed.text), replaces, *prompt, scheduler_.now() - start});
        });
    });
    return ModelCall(job);
}

} // namespace talvora
