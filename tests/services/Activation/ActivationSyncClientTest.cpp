#include "services/Activation/ActivationSyncClient.h"

#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace talvora {
namespace {

using Failure = AccountSyncClient::Failure;
using keldrin::HttpRequest;
using keldrin::HttpResponse;

// The account service answering every request with one canned response, recording what it was sent.
struct CannedService {
    ActivationClient::Transport transport() {
        return [this](const HttpRequest& request, std::stop_token) -> Result<HttpResponse, Error> {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            if (!answer) return fail(Error("Transfer", 7, "Could not connect to the server."));
            return *answer;
        };
    }
    std::mutex mutex;
    std::vector<HttpRequest> requests;
    std::optional<HttpResponse> answer;
};

HttpResponse response(long status, std::string body) { return HttpResponse{status, {}, std::move(body)}; }

TEST(ActivationSyncClientTest, TheStateArrivesOnTheMainThreadAsTheSyncReadsIt) {
    CannedService service;
    service.answer = response(200, R"({"days":[{"day":"2027-01-14","words":12,"dictations":3}],)"
                                   R"("settings":{"payload":"{\"a\":1}","updated_at":1700000000}})");
    ActivationClient client("https://account.example", service.transport());
    ManualScheduler main;
    ActivationSyncClient sync(client, main);

    std::optional<Result<AccountSyncClient::State, Failure>> got;
    sync.fetchState("token-1", {}, [&](Result<AccountSyncClient::State, Failure> state) {
        EXPECT_TRUE(main.isSchedulerThread());
        got = std::move(state);
    });
    ASSERT_TRUE(main.waitForPosted());
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->days, (std::vector<DayBucket>{{"2027-01-14", 12, 3}}));
    ASSERT_TRUE((*got)->settings);
    EXPECT_EQ(*(*got)->settings, (AccountSyncClient::SettingsBlob{R"({"a":1})", 1700000000}));
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].url, "https://account.example/v1/sync/state?exclude_self=1");
}

TEST(ActivationSyncClientTest, RefusalsAndSilenceBecomeTheSyncsFailures) {
    struct Case {
        const char* name;
        std::optional<HttpResponse> answer;
        std::optional<Failure::Kind> expected; // nothing: success
    };
    const Case cases[] = {
        {"accepted", response(200, R"({"ok":true})"), std::nullopt},
        {"ok false", response(200, R"({"ok":false})"), Failure::Kind::Rejected},
        {"newer settings", response(409, ""), Failure::Kind::StaleSettings},
        {"server error", response(500, R"({"error":"boom"})"), Failure::Kind::Rejected},
        {"unreadable acknowledgement", response(200, "{}"), Failure::Kind::Rejected},
        {"no answer", std::nullopt, Failure::Kind::Network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedService service;
        service.answer = c.answer;
        ActivationClient client("https://account.example", service.transport());
        ManualScheduler main;
        ActivationSyncClient sync(client, main);
        std::vector<std::optional<Failure::Kind>> outcomes;
        auto record = [&](Result<void, Failure> r) {
            outcomes.push_back(r ? std::nullopt : std::optional<Failure::Kind>(r.error().kind));
        };
        sync.putSettings(R"({"x":"y"})", 42, "token-1", {}, record);
        ASSERT_TRUE(main.waitForPosted());
        sync.pushActivity({{"2027-01-14", 5, 1}}, "token-1", {}, record);
        ASSERT_TRUE(main.waitForPosted());
        std::vector<std::optional<Failure::Kind>> expected{c.expected, c.expected};
        EXPECT_EQ(outcomes, expected);
        ASSERT_EQ(service.requests.size(), 2u);
        EXPECT_EQ(json::parse(*service.requests[1].body),
                  json::parse(R"({"days":[{"day":"2027-01-14","words":5,"dictations":1}]})"))
            << "the sync never asks for a reset";
    }
}

TEST(ActivationSyncClientTest, AnAbandonedRequestIsStoppedAndNeverAnswered) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool sawStop = false;
    ActivationClient client("https://account.example",
                            [&](const HttpRequest&, std::stop_token stop) -> Result<HttpResponse, Error> {
                                // Registered before the lock is taken: it runs at once when the stop
                                // came first.
                                std::stop_callback wake(stop, [&] {
                                    std::lock_guard inner(mutex);
                                    changed.notify_all();
                                });
                                std::unique_lock lock(mutex);
                                entered = true;
                                changed.notify_all();
                                changed.wait(lock, [&] { return stop.stop_requested(); });
                                sawStop = true;
                                return fail(Error::cancelled());
                            });
    ManualScheduler main;
    bool answered = false;
    {
        ActivationSyncClient sync(client, main);
        std::stop_source caller;
        sync.fetchState("token-1", caller.get_token(), [&](auto) { answered = true; });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return entered; });
        }
        EXPECT_EQ(sync.runningRequests(), 1u);
        caller.request_stop();
        main.waitForPosted(0.5);
        main.runPending();
    }
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(answered);

    // A client going away ends its requests too.
    entered = false;
    sawStop = false;
    {
        ActivationSyncClient sync(client, main);
        sync.pushActivity({}, "token-1", {}, [&](auto) { answered = true; });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    main.runPending();
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(answered);
}

} // namespace
} // namespace talvora
