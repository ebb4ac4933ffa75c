#include "services/ReleaseLookup.h"
#include "services/ReleaseSource.h"
#include "foundation/ManualScheduler.h"

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>

namespace talvora {
namespace {

using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;

const char* kFeedPath = "/talvora/updates.json";
const char* kListingPath = "/repos/talvora/talvora/releases?per_page=100";

std::string releaseJson(const std::string& tag) {
    return R"({"tag_name":")" + tag +
           R"(","name":null,"body":"notes","html_url":"https://example.com/","published_at":"2025-03-05T14:07:09Z","assets":[]})";
}

HttpTestResponse json(int status, std::string body) { return {status, {{"Content-Type", "application/json"}}, std::move(body), std::nullopt}; }

// A feed and a listing on one https test server; each answer is set per test.
struct ReleaseLookupTest : ::testing::Test {
    std::function<HttpTestResponse()> feed = [] { return json(200, R"({"schema_version":1,"releases":[)" + releaseJson("v1.3.0") + "]}"); };
    std::function<HttpTestResponse()> listing = [] { return json(200, "[" + releaseJson("v1.2.0") + "]"); };
    LocalHttpServer server{[this](const HttpTestRequest& request) {
                               if (request.target == kFeedPath) return feed();
                               if (request.target == kListingPath) return listing();
                               if (request.target == "/moved") return json(200, "[" + releaseJson("v0.1.0") + "]");
                               return json(404, "");
                           },
                           "127.0.0.1", LocalHttpServer::Scheme::https};

    ReleaseLookup lookup(const std::string& feedUrl = "", const std::string& listingUrl = "") {
        return ReleaseLookup(ReleaseEndpoints{feedUrl.empty() ? server.baseUrl() + kFeedPath : feedUrl,
                                              listingUrl.empty() ? server.baseUrl() + kListingPath : listingUrl,
                                              server.certificateFile()},
                             "1.2.0", [](Date date) { return "at " + std::to_string(static_cast<long long>(date.secondsSince1970)); });
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }
};

TEST_F(ReleaseLookupTest, ServingFeedAnswersInOneRoundTrip) {
    ASSERT_TRUE(server.started());
    auto releases = lookup().fetchReleases();
    ASSERT_TRUE(releases) << releases.error().message;
    ASSERT_EQ(releases->size(), 1u);
    EXPECT_EQ((*releases)[0].tagName, "v1.3.0");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, kFeedPath);
    EXPECT_EQ(server.requests()[0].header("accept"), "application/json");
    EXPECT_FALSE(server.requests()[0].header("authorization"));
}

TEST_F(ReleaseLookupTest, UnusableFeedFallsBackToTheListing) {
    const std::pair<const char*, std::function<HttpTestResponse()>> feeds[] = {
        {"404", [] { return json(404, "gone"); }},
        {"schema 2", [] { return json(200, R"({"schema_version":2,"releases":[)" + releaseJson("v9.0.0") + "]}"); }},
        {"no releases", [] { return json(200, R"({"schema_version":1,"releases":[]})"); }},
        {"not JSON", [] { return json(200, "<html>"); }},
        {"a malformed release", [] { return json(200, R"({"schema_version":1,"releases":[{"tag_name":"v9.0.0"}]})"); }},
        {"a redirect to plain http", [] { return HttpTestResponse{302, {{"Location", "http://127.0.0.1:1/updates.json"}}, "", std::nullopt}; }},
    };
    for (const auto& [name, answer] : feeds) {
        server.clearRequests();
        feed = answer;
        auto releases = lookup().fetchReleases();
        ASSERT_TRUE(releases) << name << ": " << releases.error().message;
        ASSERT_EQ(releases->size(), 1u) << name;
        EXPECT_EQ((*releases)[0].tagName, "v1.2.0") << name;
        EXPECT_EQ(targets(), (std::vector<std::string>{kFeedPath, kListingPath})) << name;
    }
    auto listingRequest = server.requests().back();
    EXPECT_EQ(listingRequest.header("accept"), "application/vnd.github+json");
    EXPECT_EQ(listingRequest.header("x-github-api-version"), "2022-11-28");
    EXPECT_EQ(listingRequest.header("user-agent"), "Talvora/1.2.0");
}

TEST_F(ReleaseLookupTest, RedirectsAreFollowedToHttpsOnly) {
    feed = [this] { return HttpTestResponse{301, {{"Location", "/moved"}}, "", std::nullopt}; };
    listing = [] { return json(500, ""); };
    // The feed's new place serves a listing-shaped document: not a feed, so the listing is asked.
    auto releases = lookup().fetchReleases();
    EXPECT_EQ(targets(), (std::vector<std::string>{kFeedPath, "/moved", kListingPath}));
    EXPECT_FALSE(releases);

    server.clearRequests();
    listing = [] { return HttpTestResponse{307, {{"Location", "/moved"}}, "", std::nullopt}; };
    releases = lookup().fetchReleasesFromListing();
    ASSERT_TRUE(releases) << releases.error().message;
    EXPECT_EQ((*releases)[0].tagName, "v0.1.0");

    // Plain http is refused outright, as an endpoint too.
    auto refused = lookup("", "http://127.0.0.1:1/releases").fetchReleasesFromListing();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Release information is only fetched from https addresses.");
}

TEST_F(ReleaseLookupTest, ListingFailuresCarryTheirSentence) {
    feed = [] { return json(503, ""); };
    struct Case {
        const char* name;
        HttpTestResponse listing;
        std::string message;
    };
    const Case cases[] = {
        {"rate limit with reset",
         {403, {{"X-RateLimit-Reset", "1741183629"}}, "", std::nullopt},
         "The update server\u2019s limit is temporarily exhausted. Try again after at 1741183629."},
        {"429 with fractional reset",
         {429, {{"X-RateLimit-Reset", "1741183629.5"}}, "", std::nullopt},
         "The update server\u2019s limit is temporarily exhausted. Try again after at 1741183629."},
        {"rate limit without reset",
         {403, {}, "", std::nullopt},
         "The update server\u2019s limit is temporarily exhausted. Please try again later."},
        {"reset not a number",
         {403, {{"X-RateLimit-Reset", "soon"}}, "", std::nullopt},
         "The update server\u2019s limit is temporarily exhausted. Please try again later."},
        {"reset with trailing text",
         {403, {{"X-RateLimit-Reset", "1741183629s"}}, "", std::nullopt},
         "The update server\u2019s limit is temporarily exhausted. Please try again later."},
        {"server error",
         {500, {{"X-RateLimit-Reset", "1741183629"}}, "", std::nullopt},
         "The update server returned status 500."},
        {"object instead of array", json(200, R"({"message":"hi"})"),
         "The update server returned invalid release information."},
        {"one bad release", json(200, "[" + releaseJson("v1.0.0") + R"(,{"tag_name":"v2"}])"),
         "The update server returned invalid release information."},
    };
    for (const auto& c : cases) {
        listing = [&c] { return c.listing; };
        auto releases = lookup().fetchReleases();
        ASSERT_FALSE(releases) << c.name;
        EXPECT_EQ(releases.error().message, c.message) << c.name;
    }

    listing = [] { return json(200, "[]"); };
    auto empty = lookup().fetchReleases();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(ReleaseLookupTest, UnreachableFeedAndListingReportTheListingsTransferError) {
    int closedPort;
    {
        LocalHttpServer gone([](const HttpTestRequest&) { return HttpTestResponse{}; }, "127.0.0.1",
                             LocalHttpServer::Scheme::https);
        closedPort = gone.port();
    }
    const std::string nowhere = "https://127.0.0.1:" + std::to_string(closedPort);
    testing::LogCapture log;
    auto releases = lookup(nowhere + "/updates.json", nowhere + "/releases").fetchReleases();
    ASSERT_FALSE(releases);
    EXPECT_NE(releases.error().domain, ReleaseLookupError::kDomain);
    // Said once, in words a user reads; the transfer's own cause and the server's address go to the log.
    EXPECT_EQ(releases.error().message, "The update server could not be reached.");
    EXPECT_TRUE(log.contains("update server transfer failed: "));
    EXPECT_FALSE(log.contains("model hub"));

    // A server whose certificate is not trusted is unreachable too.
    ReleaseLookup untrusted(ReleaseEndpoints{server.baseUrl() + kFeedPath, server.baseUrl() + kListingPath, ""},
                            "1.2.0", nullptr);
    EXPECT_FALSE(untrusted.fetchReleases());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseLookupTest, StoppedLookupEndsAsCancelledWithoutAskingTheListing) {
    std::stop_source stop;
    stop.request_stop();
    auto releases = lookup().fetchReleases(stop.get_token());
    ASSERT_FALSE(releases);
    EXPECT_TRUE(releases.error().isCancellation());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReleaseLookupTest, QueuedSourceHandsTheAnswerToTheMainThread) {
    ManualScheduler main;
    std::optional<Result<std::vector<Release>, Error>> answer;
    std::thread::id answeredOn;
    QueuedReleaseSource source(main, lookup());
    source.fetch([&](Result<std::vector<Release>, Error> result) {
        answer = std::move(result);
        answeredOn = std::this_thread::get_id();
    });
    // The lookup runs on the source's own thread; its answer waits for the main thread's turn.
    for (int i = 0; i < 2000 && !answer; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        main.runPending();
    }
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_EQ((**answer)[0].tagName, "v1.3.0");
}

TEST(ReleaseEndpointsTest, StandardEndpointsAreHttps) {
    auto endpoints = ReleaseEndpoints::standard();
    EXPECT_EQ(endpoints.feedUrl.rfind("https://", 0), 0u);
    EXPECT_NE(endpoints.feedUrl.find("/updates.json"), std::string::npos);
    EXPECT_EQ(endpoints.listingUrl.rfind("https://", 0), 0u);
    EXPECT_NE(endpoints.listingUrl.find("/releases?per_page=100"), std::string::npos);
    EXPECT_TRUE(endpoints.extraTrustedCertificateFile.empty());
}

} // namespace
} // namespace talvora
