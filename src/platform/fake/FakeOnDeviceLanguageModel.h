#pragma once

#include "foundation/Scheduler.h"
#include "platform/OnDeviceLanguageModel.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

// A scripted on-device model for tests. Availability is a settable value (or a script of readings,
// one per call); requests take their answers from a queue of scripted replies, which may arrive after
// a delay on the given scheduler, fail, be rate limited or never come. Every session and request is
// recorded. Thread-safe: the code under test may call it from its own queue.
class FakeOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    // The answer to one request.
    struct Reply {
        enum class Kind { Answer, Failure, Hang };
        Kind kind = Kind::Answer;
        std::string text;
        Error error;
        // Seconds on the scheduler before the reply arrives; 0 answers inside the request call.
        double delay = 0;
        // A stop request ends the request at once with the cancellation error. When false the reply
        // still arrives at its time, as from a model that ignores cancellation.
        bool honoursStop = true;

        static Reply answer(std::string text, double delay = 0) {
            Reply r;
            r.text = std::move(text);
            r.delay = delay;
            return r;
        }
        static Reply failure(Error error, double delay = 0) {
            Reply r;
            r.kind = Kind::Failure;
            r.error = std::move(error);
            r.delay = delay;
            return r;
        }
        static Reply rateLimited(double delay = 0) {
            return failure(LanguageModelGenerationError::rateLimited(), delay);
        }
        // Never answers, not even when asked to stop.
        static Reply hang() {
            Reply r;
            r.kind = Kind::Hang;
            r.honoursStop = false;
            return r;
        }
        Reply ignoringStop() const {
            Reply r = *this;
            r.honoursStop = false;
            return r;
        }
    };

    struct SessionRecord {
        std::string instructions;
        std::vector<std::optional<std::string>> prewarms; // one entry per prewarm call, its prefix
    };

    struct RequestRecord {
        size_t session = 0; // index into sessions()
        std::string prompt;
        LanguageModelGenerationOptions options;
        std::optional<LanguageModelGenerationSchema> schema;
        bool stopRequested = false;
        bool completed = false; // the completion was called (answer, error or cancellation)
    };

    FakeOnDeviceLanguageModel() = default;
    // Delayed replies wait on this scheduler.
    explicit FakeOnDeviceLanguageModel(Scheduler& scheduler) { state_->scheduler = &scheduler; }
    ~FakeOnDeviceLanguageModel() override {
        std::vector<std::shared_ptr<Pending>> pending;
        std::lock_guard lock(state_->mutex);
        pending.swap(state_->pending);
        for (auto& p : pending) p->timer.cancel();
    }

    // What availability() reports when no scripted reading is left. Kept as a plain field for tests
    // that set it before anything runs; use setAvailability() while other threads may read it.
    LanguageModelAvailability current = LanguageModelAvailability::available();

    LanguageModelAvailability availability() override {
        std::lock_guard lock(state_->mutex);
        ++state_->availabilityReadings;
        if (!scriptedReadings_.empty()) {
            auto reading = scriptedReadings_.front();
            scriptedReadings_.pop_front();
            return reading;
        }
        return current;
    }
    void setAvailability(LanguageModelAvailability availability) {
        std::lock_guard lock(state_->mutex);
        current = availability;
    }
    // The next readings, one per availability() call; afterwards `current` again.
    void scriptAvailability(std::vector<LanguageModelAvailability> readings) {
        std::lock_guard lock(state_->mutex);
        scriptedReadings_.assign(readings.begin(), readings.end());
    }
    int availabilityReadings() const {
        std::lock_guard lock(state_->mutex);
        return state_->availabilityReadings;
    }

    std::vector<std::string> supportedLanguages() override {
        std::lock_guard lock(state_->mutex);
        return languages_;
    }
    void setSupportedLanguages(std::vector<std::string> languages) {
        std::lock_guard lock(state_->mutex);
        languages_ = std::move(languages);
    }

    std::shared_ptr<LanguageModelSession> makeSession(const std::string& instructions) override {
        std::lock_guard lock(state_->mutex);
        state_->sessions.push_back(SessionRecord{instructions, {}});
        return std::make_shared<Session>(state_, state_->sessions.size() - 1);
    }

    // Queues the reply to the next request not yet answered by an earlier scripted reply.
    void enqueue(Reply reply) {
        std::lock_guard lock(state_->mutex);
        state_->replies.push_back(std::move(reply));
    }
    // The reply once the queue is empty (by default a decoding failure, so a missing script shows).
    void setDefaultReply(Reply reply) {
        std::lock_guard lock(state_->mutex);
        state_->defaultReply = std::move(reply);
    }

    std::vector<SessionRecord> sessions() const {
        std::lock_guard lock(state_->mutex);
        return state_->sessions;
    }
    std::vector<RequestRecord> requests() const {
        std::lock_guard lock(state_->mutex);
        return state_->requests;
    }
    // The instructions of the session that received request `index`.
    std::string instructionsOfRequest(size_t index) const {
        std::lock_guard lock(state_->mutex);
        return state_->sessions.at(state_->requests.at(index).session).instructions;
    }

private:
    struct Pending {
        std::atomic<bool> done{false};
        LanguageModelCompletion completion;
        Cancellable timer;
        std::optional<std::stop_callback<std::function<void()>>> onStop;
    };

    struct State {
        mutable std::mutex mutex;
        Scheduler* scheduler = nullptr;
        int availabilityReadings = 0;
        std::vector<SessionRecord> sessions;
        std::vector<RequestRecord> requests;
        std::deque<Reply> replies;
        Reply defaultReply =
            Reply::failure(LanguageModelGenerationError::make(LanguageModelGenerationError::DecodingFailure));
        std::vector<std::shared_ptr<Pending>> pending;

        void finish(const std::shared_ptr<Pending>& pending, size_t index,
                    Result<std::string, Error> result) {
            if (pending->done.exchange(true)) return;
            {
                std::lock_guard lock(mutex);
                pending->timer.cancel();
                requests[index].completed = true;
            }
            auto completion = std::move(pending->completion);
            if (completion) completion(std::move(result));
        }

        void handle(size_t session, const std::string& prompt, const LanguageModelGenerationOptions& options,
                    std::optional<LanguageModelGenerationSchema> schema, std::stop_token stop,
                    LanguageModelCompletion completion, const std::shared_ptr<State>& self) {
            Reply reply;
            size_t index;
            auto pending = std::make_shared<Pending>();
            pending->completion = std::move(completion);
            {
                std::lock_guard lock(mutex);
                if (!replies.empty()) {
                    reply = std::move(replies.front());
                    replies.pop_front();
                } else {
                    reply = defaultReply;
                }
                requests.push_back(RequestRecord{session, prompt, options, std::move(schema), false, false});
                index = requests.size() - 1;
                this->pending.push_back(pending);
            }
            auto outcome = [reply]() -> Result<std::string, Error> {
                if (reply.kind == Reply::Kind::Failure) return fail(reply.error);
                return reply.text;
            };
            std::weak_ptr<State> weak = self;
            std::weak_ptr<Pending> weakPending = pending;
            pending->onStop.emplace(stop, std::function<void()>([weak, weakPending, index, reply] {
                                        auto state = weak.lock();
                                        auto p = weakPending.lock();
                                        if (!state || !p) return;
                                        {
                                            std::lock_guard lock(state->mutex);
                                            state->requests[index].stopRequested = true;
                                        }
                                        if (reply.honoursStop)
                                            state->finish(p, index, fail(Error::cancelled()));
                                    }));
            if (reply.kind == Reply::Kind::Hang || pending->done) return;
            if (reply.delay <= 0 || !scheduler) {
                finish(pending, index, outcome());
                return;
            }
            Cancellable timer = scheduler->after(reply.delay, [weak, weakPending, index, outcome] {
                auto state = weak.lock();
                auto p = weakPending.lock();
                if (state && p) state->finish(p, index, outcome());
            });
            std::lock_guard lock(mutex);
            pending->timer = timer;
            // A stop that came in meanwhile already answered.
            if (pending->done) timer.cancel();
        }
    };

    class Session : public LanguageModelSession {
    public:
        Session(std::shared_ptr<State> state, size_t index) : state_(std::move(state)), index_(index) {}
        void prewarm(const std::optional<std::string>& promptPrefix) override {
            std::lock_guard lock(state_->mutex);
            state_->sessions[index_].prewarms.push_back(promptPrefix);
        }
        void respond(const std::string& prompt, const LanguageModelGenerationOptions& options,
                     std::stop_token stop, LanguageModelCompletion completion) override {
            state_->handle(index_, prompt, options, std::nullopt, std::move(stop), std::move(completion),
                           state_);
        }
        void respondGenerating(const std::string& prompt, const LanguageModelGenerationSchema& schema,
                               const LanguageModelGenerationOptions& options, std::stop_token stop,
                               LanguageModelCompletion completion) override {
            state_->handle(index_, prompt, options, schema, std::move(stop), std::move(completion), state_);
        }

    private:
        std::shared_ptr<State> state_;
        size_t index_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::deque<LanguageModelAvailability> scriptedReadings_;
    std::vector<std::string> languages_;
};

} // namespace talvora
