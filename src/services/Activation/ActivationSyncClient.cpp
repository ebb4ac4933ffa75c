#include "services/Activation/ActivationSyncClient.h"

#include <utility>

namespace talvora {

ActivationSyncClient::ActivationSyncClient(const ActivationClient& client, Scheduler& main)
    : client_(client), main_(main) {}

ActivationSyncClient::~ActivationSyncClient() {
    for (auto& worker : workers_) worker.thread.request_stop();
    // Each jthread joins as it is destroyed.
    workers_.clear();
}

size_t ActivationSyncClient::runningRequests() const {
    size_t running = 0;
    for (const auto& worker : workers_)
        if (!worker.finished->load()) ++running;
    return running;
}

AccountSyncClient::Failure ActivationSyncClient::failureOf(const ActivationClient::Failure& failure) {
    Failure out{Failure::Kind::Rejected, ActivationClient::describe(failure)};
    if (const auto* api = std::get_if<ActivationClient::APIError>(&failure)) {
        if (api->kind() == ActivationClient::APIError::Kind::network) out.kind = Failure::Kind::Network;
        if (api->kind() == ActivationClient::APIError::Kind::staleSettings)
            out.kind = Failure::Kind::StaleSettings;
    }
    return out;
}

template <class T, class Work>
void ActivationSyncClient::run(std::stop_token stop, Work work,
                               std::function<void(Result<T, Failure>)> done) {
    // Threads of answered requests are joined here, on the main thread, as new ones start.
    std::erase_if(workers_, [](const Worker& worker) { return worker.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Scheduler& main = main_;
    std::jthread thread([&main, stop, finished, work = std::move(work),
                         done = std::move(done)](std::stop_token shutdown) mutable {
        // Either the caller abandoning the request or this client going away ends the exchange.
        std::stop_source either;
        std::stop_callback onCaller(stop, [&either] { either.request_stop(); });
        std::stop_callback onShutdown(shutdown, [&either] { either.request_stop(); });
        auto result = std::make_shared<Result<T, Failure>>(work(either.get_token()));
        if (!shutdown.stop_requested())
            main.post([stop, done = std::move(done), result] {
                if (!stop.stop_requested()) done(std::move(*result));
            });
        finished->store(true);
    });
    workers_.push_back({std::move(finished), std::move(thread)});
}

void ActivationSyncClient::fetchState(const std::string& token, std::stop_token stop, StateDone done) {
    const ActivationClient& client = client_;
    run<State>(
        stop,
        [&client, token](std::stop_token either) -> Result<State, Failure> {
            auto answer = client.fetchState(token, either);
            if (!answer) return fail(failureOf(answer.error()));
            State state;
            state.days = answer->days;
            if (answer->settings)
                state.settings = SettingsBlob{answer->settings->payload, answer->settings->updated_at};
            return state;
        },
        std::move(done));
}

void ActivationSyncClient::putSettings(const std::string& payload, std::int64_t updatedAt,
                                       const std::string& token, std::stop_token stop, Done done) {
    const ActivationClient& client = client_;
    run<void>(
        stop,
        [&client, payload, updatedAt, token](std::stop_token either) -> Result<void, Failure> {
            auto answer = client.putSettings(payload, updatedAt, token, either);
            if (!answer) return fail(failureOf(answer.error()));
            return {};
        },
        std::move(done));
}

void ActivationSyncClient::pushActivity(const std::vector<DayBucket>& days, const std::string& token,
                                        std::stop_token stop, Done done) {
    const ActivationClient& client = client_;
    run<void>(
        stop,
        [&client, days, token](std::stop_token either) -> Result<void, Failure> {
            // The sync only ever adds or replaces days; it never asks the service to reset them.
            auto answer = client.pushActivity(days, token, false, either);
            if (!answer) return fail(failureOf(answer.error()));
            return {};
        },
        std::move(done));
}

} // namespace talvora
