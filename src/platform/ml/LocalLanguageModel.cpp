#include "platform/ml/LocalLanguageModel.h"

#include "foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace talvora {

namespace {

using ml::TokenId;
using Answer = Result<std::string, Error>;
using Phase = LocalLanguageModel::State::Phase;

Error generationError(LanguageModelGenerationError::Code code, const std::string& detail = {}) {
    Error error = LanguageModelGenerationError::make(code);
    if (!detail.empty()) error.message += " " + detail;
    return error;
}

ml::SamplingSettings samplingFor(const LanguageModelGenerationOptions& options,
                                 const ml::GenerationDefaults& defaults) {
    ml::SamplingSettings settings;
    settings.temperature = options.temperature.value_or(defaults.temperature);
    settings.greedy = false;
    if (options.sampling) {
        switch (options.sampling->kind) {
        case LanguageModelSamplingMode::Kind::Greedy: settings.greedy = true; break;
        case LanguageModelSamplingMode::Kind::RandomTopK:
            settings.topK = std::max(1, options.sampling->topK);
            break;
        case LanguageModelSamplingMode::Kind::RandomProbabilityThreshold:
            settings.topP = std::clamp(options.sampling->probabilityThreshold, 0.0, 1.0);
            break;
        }
    } else {
        settings.topK = defaults.topK;
        settings.topP = defaults.topP;
    }
    // No spread to draw from: the most likely token, every time.
    if (!(settings.temperature > 0)) settings.greedy = true;
    return settings;
}

std::uint64_t seedFor(const LanguageModelGenerationOptions& options) {
    if (options.sampling && options.sampling->seed) return *options.sampling->seed;
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
}

// The request's answer, delivered once: by the worker, or by whoever asks it to stop first.
struct Pending {
    std::atomic<bool> done{false};
    // Requested with the caller's stop: ends a long prefill early.
    std::stop_source interrupt;
    LanguageModelCompletion completion;
    std::optional<std::stop_callback<std::function<void()>>> onStop;

    void finish(Answer answer) {
        if (done.exchange(true)) return;
        auto run = std::move(completion);
        completion = nullptr;
        if (run) run(std::move(answer));
    }
};

} // namespace

// ---- The worker and the model's state ----

struct LocalLanguageModel::Core {
    explicit Core(ml::LanguageModelEngineLoader load) : loader(std::move(load)) {
        worker = std::thread([this] { run(); });
    }

    // Queues a task for the worker; false once it is shutting down.
    bool post(std::function<void()> task) {
        {
            std::lock_guard lock(queueMutex);
            if (stopping) return false;
            tasks.push_back(std::move(task));
        }
        queueChanged.notify_one();
        return true;
    }

    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(queueMutex);
                queueChanged.wait(lock, [&] { return stopping || !tasks.empty(); });
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }

    void shutdown() {
        shutdownSource.request_stop();
        {
            std::lock_guard lock(mutex);
            if (loadStop) loadStop->request_stop();
        }
        {
            std::lock_guard lock(queueMutex);
            stopping = true;
        }
        queueChanged.notify_all();
        if (worker.joinable()) worker.join();
    }

    bool isShuttingDown() const { return shutdownSource.stop_requested(); }

    // Replaces the state (and with `dropEngine` the loaded model), then tells the observer.
    void setState(State next, bool dropEngine, std::vector<std::string>* languagesToKeep = nullptr) {
        std::function<void(const State&)> tell;
        std::shared_ptr<ml::LanguageModelEngine> dropped;
        {
            std::lock_guard lock(mutex);
            if (dropEngine) {
                dropped = std::move(engine);
                engine = nullptr;
            }
            if (languagesToKeep) languages = std::move(*languagesToKeep);
            ++epoch;
            if (loadStop) {
                loadStop->request_stop();
                loadStop.reset();
            }
            if (state == next) return;
            state = next;
            tell = observer;
        }
        if (tell) tell(next);
    }

    LanguageModelAvailability availability() const {
        std::lock_guard lock(mutex);
        switch (state.phase) {
        case Phase::Ready: return LanguageModelAvailability::available();
        case Phase::Downloading:
        case Phase::Loading:
            return LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady);
        case Phase::NoModel:
        case Phase::Failed: break;
        }
        return LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible);
    }

    std::shared_ptr<ml::LanguageModelEngine> currentEngine() const {
        std::lock_guard lock(mutex);
        return state.phase == Phase::Ready ? engine : nullptr;
    }

    Error unavailableError() const {
        const auto now = availability();
        return LanguageModelGenerationError::unavailable(
            now.isAvailable ? LanguageModelUnavailableReason::ModelNotReady : now.reason);
    }

    ml::LanguageModelEngineLoader loader;
    Logger log{"LocalLanguageModel"};

    mutable std::mutex mutex;
    State state;
    std::vector<std::string> languages;
    std::shared_ptr<ml::LanguageModelEngine> engine;
    std::uint64_t epoch = 0; // every change of state; a load that finds it moved on drops its model
    std::optional<std::stop_source> loadStop;
    std::function<void(const State&)> observer;

    std::stop_source shutdownSource;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::thread worker;
};

namespace {

// One conversation: its instructions, what was said, and the key-value cache that holds it (worker only).
class LocalSession final : public LanguageModelSession, public std::enable_shared_from_this<LocalSession> {
public:
    LocalSession(std::shared_ptr<LocalLanguageModel::Core> core, std::string instructions)
        : core_(std::move(core)), instructions_(std::move(instructions)) {}

    void prewarm(const std::optional<std::string>&) override {
        auto self = shared_from_this();
        core_->post([self] { self->prefillInstructions(); });
    }

    void respond(const std::string& prompt, const LanguageModelGenerationOptions& options,
                 std::stop_token stop, LanguageModelCompletion completion) override {
        enqueue(prompt, std::nullopt, options, std::move(stop), std::move(completion));
    }

    void respondGenerating(const std::string& prompt, const LanguageModelGenerationSchema& schema,
                           const LanguageModelGenerationOptions& options, std::stop_token stop,
                           LanguageModelCompletion completion) override {
        enqueue(prompt, schema, options, std::move(stop), std::move(completion));
    }

private:
    void enqueue(const std::string& prompt, std::optional<LanguageModelGenerationSchema> schema,
                 const LanguageModelGenerationOptions& options, std::stop_token stop,
                 LanguageModelCompletion completion) {
        auto pending = std::make_shared<Pending>();
        pending->completion = std::move(completion);
        Pending* raw = pending.get();
        // A waiting request ends at once; a running one also stops decoding at its next step.
        pending->onStop.emplace(stop, std::function<void()>([raw] {
                                    raw->interrupt.request_stop();
                                    raw->finish(fail(Error::cancelled()));
                                }));
        if (pending->done) return;
        auto self = shared_from_this();
        const bool queued = core_->post([self, pending, prompt, schema = std::move(schema), options, stop] {
            if (pending->done) return;
            pending->finish(self->generate(prompt, schema, options, stop, *pending));
        });
        if (!queued) pending->finish(fail(core_->unavailableError()));
    }

    // Makes the cache hold `tokens` (reusing the longest prefix it already holds, and at least one token
    // short of it so the last position's logits come back).
    Result<std::vector<float>, Error> prefill(const std::vector<TokenId>& tokens, std::stop_token stop = {}) {
        std::size_t common = 0;
        const std::size_t limit = std::min(cached_.size(), tokens.size() - 1);
        while (common < limit && cached_[common] == tokens[common]) ++common;
        context_->truncate(common);
        cached_.resize(common);
        auto logits = context_->append(
            std::vector<TokenId>(tokens.begin() + std::ptrdiff_t(common), tokens.end()), stop);
        if (!logits) {
            // What the cache holds after a failed step is unknown: start over next time.
            context_->truncate(0);
            cached_.clear();
            return fail(logits.error());
        }
        cached_ = tokens;
        return logits;
    }

    // Switches to the model loaded now, dropping a cache made by an earlier one.
    bool attach() {
        auto engine = core_->currentEngine();
        if (!engine) return false;
        if (engine != engine_ || !context_) {
            context_.reset();
            engine_ = std::move(engine);
            context_ = engine_->newContext();
            cached_.clear();
        }
        return true;
    }

    std::vector<ml::ChatMessage> conversation() const {
        std::vector<ml::ChatMessage> messages;
        if (!instructions_.empty()) messages.push_back({"system", instructions_});
        messages.insert(messages.end(), transcript_.begin(), transcript_.end());
        return messages;
    }

    // The instructions go into the cache ahead of the first request. (The start of a prompt is not: the
    // user's turn is encoded whole, so its beginning alone would not be a prefix of it.)
    void prefillInstructions() {
        if (core_->isShuttingDown() || !attach() || !transcript_.empty() || instructions_.empty()) return;
        const auto tokens = engine_->encodeChat(conversation(), false);
        if (!tokens || tokens->size() < 2 || tokens->size() >= engine_->contextLength()) return;
        if (auto done = prefill(*tokens, core_->shutdownSource.get_token());
            !done && !core_->isShuttingDown())
            core_->log.error("prewarm failed: %s", done.error().message.c_str());
    }

    Answer generate(const std::string& prompt, const std::optional<LanguageModelGenerationSchema>& schema,
                    const LanguageModelGenerationOptions& options, const std::stop_token& stop,
                    Pending& pending) {
        // The model going away stops a long prefill as the caller's stop does: the teardown waits for
        // one step at most, not for the whole prompt.
        std::stop_callback onShutdown(core_->shutdownSource.get_token(),
                                      [&pending] { pending.interrupt.request_stop(); });
        auto stopped = [&] { return stop.stop_requested() || pending.done || core_->isShuttingDown(); };
        if (stopped()) return fail(Error::cancelled());
        if (!attach()) return fail(core_->unavailableError());

        std::unique_ptr<ml::TokenConstraint> constraint;
        std::string userText = prompt;
        if (schema) {
            auto made = engine_->constrain(schema->jsonSchema);
            if (!made)
                return fail(
                    generationError(LanguageModelGenerationError::UnsupportedGuide, made.error().message));
            constraint = std::move(*made);
            // The model is shown the shape it is held to.
            userText += "\n\nAnswer with a JSON object that follows this JSON schema:\n" + schema->jsonSchema;
        }

        auto messages = conversation();
        messages.push_back({"user", userText});
        const auto encoded = engine_->encodeChat(messages, true);
        if (!encoded)
            return fail(
                generationError(LanguageModelGenerationError::DecodingFailure, encoded.error().message));
        const std::vector<TokenId>& tokens = *encoded;
        const std::size_t window = engine_->contextLength();
        if (tokens.empty()) return fail(generationError(LanguageModelGenerationError::DecodingFailure));
        if (tokens.size() >= window)
            return fail(generationError(LanguageModelGenerationError::ExceededContextWindowSize));

        auto logits = prefill(tokens, pending.interrupt.get_token());
        if (!logits) {
            if (stopped()) return fail(Error::cancelled());
            return fail(
                generationError(LanguageModelGenerationError::DecodingFailure, logits.error().message));
        }

        const ml::SamplingSettings settings = samplingFor(options, engine_->defaults());
        std::mt19937_64 random(seedFor(options));
        const std::size_t maximum = std::size_t(std::max(
            1, options.maximumResponseTokens.value_or(LocalLanguageModel::kDefaultMaximumResponseTokens)));
        const auto& stops = engine_->stopTokens();
        auto isStop = [&](TokenId token) {
            return std::find(stops.begin(), stops.end(), token) != stops.end();
        };
        ml::TokenMask mask;
        std::vector<TokenId> answer;

        for (;;) {
            if (stopped()) return fail(Error::cancelled());
            const ml::TokenMask* allowed = nullptr;
            if (constraint) {
                mask.reset(engine_->vocabularySize());
                constraint->allowed(mask);
                // The answer may end only once the document is whole.
                const bool whole = constraint->complete();
                for (TokenId token : stops)
                    if (token >= 0 && std::size_t(token) < mask.size()) mask.set(std::size_t(token), whole);
                allowed = &mask;
            }
            auto token = engine_->sample(*logits, settings, allowed, random);
            if (!token)
                return fail(
                    generationError(LanguageModelGenerationError::DecodingFailure, token.error().message));
            if (isStop(*token)) break;
            if (constraint && !constraint->advance(*token))
                return fail(generationError(LanguageModelGenerationError::DecodingFailure));
            answer.push_back(*token);
            if (answer.size() >= maximum) {
                if (constraint && !constraint->complete())
                    return fail(
                        generationError(LanguageModelGenerationError::DecodingFailure,
                                        "The answer reached its length limit before it was complete."));
                break;
            }
            if (cached_.size() + 1 >= window)
                return fail(generationError(LanguageModelGenerationError::ExceededContextWindowSize));
            logits = context_->append({*token});
            if (!logits) {
                context_->truncate(0);
                cached_.clear();
                return fail(
                    generationError(LanguageModelGenerationError::DecodingFailure, logits.error().message));
            }
            cached_.push_back(*token);
        }

        std::string text = engine_->detokenize(answer);
        transcript_.push_back({"user", userText});
        transcript_.push_back({"assistant", text});
        return text;
    }

    std::shared_ptr<LocalLanguageModel::Core> core_;
    const std::string instructions_;

    // Worker only.
    std::shared_ptr<ml::LanguageModelEngine> engine_;
    std::unique_ptr<ml::EngineContext> context_;
    std::vector<TokenId> cached_;
    std::vector<ml::ChatMessage> transcript_;
};

} // namespace

// ---- LocalLanguageModel ----

LocalLanguageModel::LocalLanguageModel(ml::LanguageModelEngineLoader loader)
    : core_(std::make_shared<Core>(std::move(loader))) {}

LocalLanguageModel::~LocalLanguageModel() { core_->shutdown(); }

void LocalLanguageModel::showNoModel() { core_->setState(State{}, true); }

void LocalLanguageModel::showDownloading(const std::string& model, double progress) {
    core_->setState(State{Phase::Downloading, model, std::clamp(progress, 0.0, 1.0), {}}, true);
}

void LocalLanguageModel::showFailed(const std::string& model, const std::string& message) {
    core_->setState(State{Phase::Failed, model, 0, message}, true);
}

void LocalLanguageModel::load(const std::string& model, const std::filesystem::path& folder,
                              std::vector<std::string> languages) {
    core_->setState(State{Phase::Loading, model, 0, {}}, true, &languages);
    std::uint64_t epoch;
    std::stop_token stop;
    {
        std::lock_guard lock(core_->mutex);
        epoch = core_->epoch;
        core_->loadStop.emplace();
        stop = core_->loadStop->get_token();
    }
    Core* core = core_.get();
    const bool queued = core_->post([core, model, folder, epoch, stop] {
        if (stop.stop_requested()) return;
        core->log.info("loading the language model %s", model.c_str());
        auto loaded = core->loader ? core->loader(folder, stop)
                                   : Result<std::shared_ptr<ml::LanguageModelEngine>, Error>(
                                         fail(Error("LocalLanguageModel", 1, "No language-model runtime.")));
        std::function<void(const State&)> tell;
        State next;
        {
            std::lock_guard lock(core->mutex);
            // Something else happened meanwhile (another model, no model): this load is stale.
            if (core->epoch != epoch) return;
            core->loadStop.reset();
            ++core->epoch;
            if (loaded && *loaded) {
                core->engine = std::move(*loaded);
                next = State{Phase::Ready, model, 0, {}};
            } else {
                const std::string why = loaded ? "The model could not be loaded." : loaded.error().message;
                core->log.error("loading the language model %s failed: %s", model.c_str(), why.c_str());
                next = State{Phase::Failed, model, 0, why};
            }
            core->state = next;
            tell = core->observer;
        }
        if (tell) tell(next);
    });
    if (!queued)
        core_->setState(State{Phase::Failed, model, 0, "The language model is shutting down."}, true);
}

LocalLanguageModel::State LocalLanguageModel::state() const {
    std::lock_guard lock(core_->mutex);
    return core_->state;
}

void LocalLanguageModel::setStateObserver(std::function<void(const State&)> observer) {
    std::lock_guard lock(core_->mutex);
    core_->observer = std::move(observer);
}

LanguageModelAvailability LocalLanguageModel::availability() { return core_->availability(); }

std::vector<std::string> LocalLanguageModel::supportedLanguages() {
    std::lock_guard lock(core_->mutex);
    return core_->languages;
}

std::shared_ptr<LanguageModelSession> LocalLanguageModel::makeSession(const std::string& instructions) {
    return std::make_shared<LocalSession>(core_, instructions);
}

void LocalLanguageModel::drain() {
    std::promise<void> done;
    auto future = done.get_future();
    if (!core_->post([&done] { done.set_value(); })) return;
    future.wait();
}

} // namespace talvora
