#pragma once

#include "foundation/Scheduler.h"
#include "services/Activation/AccountSyncClient.h"
#include "services/Activation/ActivationClient.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace talvora {

// The sync's requests through the account service client. The client blocks for its one exchange, so
// each request runs on a thread of its own (requests do not wait for each other) and its answer is
// handed back on the main thread. Main thread only.
class ActivationSyncClient final : public AccountSyncClient {
public:
    ActivationSyncClient(const ActivationClient& client, Scheduler& main);
    // Stops the requests still running and waits for them; their answers are not delivered.
    ~ActivationSyncClient() override;
    ActivationSyncClient(const ActivationSyncClient&) = delete;
    ActivationSyncClient& operator=(const ActivationSyncClient&) = delete;

    void fetchState(const std::string& token, std::stop_token stop, StateDone done) override;
    void putSettings(const std::string& payload, std::int64_t updatedAt, const std::string& token,
                     std::stop_token stop, Done done) override;
    void pushActivity(const std::vector<DayBucket>& days, const std::string& token, std::stop_token stop,
                      Done done) override;

    static Failure failureOf(const ActivationClient::Failure& failure);

    size_t runningRequests() const;

private:
    template <class T, class Work>
    void run(std::stop_token stop, Work work, std::function<void(Result<T, Failure>)> done);

    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    const ActivationClient& client_;
    Scheduler& main_;
    std::vector<Worker> workers_;
};

} // namespace talvora
