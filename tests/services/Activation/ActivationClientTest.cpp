#include "services/Activation/ActivationClient.h"

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace talvora {
namespace {

using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;
using APIError = ActivationClient::APIError;
using ActivationDay = ActivationClient::DayBucket;

HttpTestResponse answer(int status, std::string body) {
    return HttpTestResponse{status, {}, std::move(body), {}};
}

// The account service played by an https server on the loopback interface, whose test certificate only
// this client trusts.
class ActivationClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    }

    ActivationClient client(const std::string& baseUrl = {}) {
        std::string certificate = server.certificateFile();
        return ActivationClient(baseUrl.empty() ? server.baseUrl() : baseUrl,
                                [certificate](const keldrin::HttpRequest& request, std::stop_token stop) {
                                    keldrin::HttpRequest trusted = request;
                                    trusted.extraTrustedCertificateFile = certificate;
                                    return keldrin::HttpTransfer::perform(trusted, nullptr, nullptr, stop);
                                });
    }

    HttpTestRequest onlyRequest() {
        auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? HttpTestRequest{} : requests.front();
    }

    LocalHttpServer server{[](const HttpTestRequest&) { return answer(200, R"({"ok":true})"); }, "127.0.0.1",
                           LocalHttpServer::Scheme::https};
};

// --- What goes over the wire ---------------------------------------------------------------------------

TEST_F(ActivationClientTest, EachRequestSendsItsMethodPathTokenAndBody) {
    struct Case {
        const char* name;
        std::function<bool(const ActivationClient&)> call;
        std::string method;
        std::string target;
        std::optional<Json> body; // nothing: no body and no content type
    };
    const std::vector<Case> cases = {
        {"logout", [](const ActivationClient& c) { return c.logout("tok-1").ok(); }, "POST",
         "/v1/auth/logout", Json::object()},
        {"settings",
         [](const ActivationClient& c) {
             return c.putSettings(R"({"sound_volume":0.8,"q":"say \"hi\""})", 1700000000, "tok-1").ok();
         },
         "PUT", "/v1/sync/settings",
         Json{{"payload", R"({"sound_volume":0.8,"q":"say \"hi\""})"}, {"updated_at", 1700000000}}},
        {"activity, no days", [](const ActivationClient& c) { return c.pushActivity({}, "tok-1").ok(); },
         "POST", "/v1/sync/activity", Json{{"days", Json::array()}}},
        {"activity, in the order given",
         [](const ActivationClient& c) {
             return c.pushActivity({{"2026-12-13", 120, 7}, {"2026-12-11", 9000000000, 1}}, "tok-1").ok();
         },
         "POST", "/v1/sync/activity",
         Json{
             {"days", Json::array({Json{{"day", "2026-12-13"}, {"words", 120}, {"dictations", 7}},
                                   Json{{"day", "2026-12-11"}, {"words", 9000000000}, {"dictations", 1}}})}}},
        {"activity with reset",
         [](const ActivationClient& c) { return c.pushActivity({}, "tok-1", true).ok(); }, "POST",
         "/v1/sync/activity", Json{{"days", Json::array()}, {"reset", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        ASSERT_TRUE(c.call(client()));
        auto request = onlyRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(json::parse(request.body), c.body);
        // Compact JSON: no line breaks or indentation.
        EXPECT_EQ(request.body.find('\n'), std::string::npos);
        // Nothing of the HTTP library's own besides what the exchange needs.
        EXPECT_FALSE(request.header("accept"));
        EXPECT_FALSE(request.header("user-agent"));
        EXPECT_FALSE(request.header("expect"));
    }
}

TEST_F(ActivationClientTest, StateRequestCarriesTheTokenButNoBody) {
    server.setHandler([](const HttpTestRequest&) { return answer(200, R"({"days":[]})"); });
    ASSERT_TRUE(client().fetchState("tok-2"));
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/sync/state?exclude_self=1");
    EXPECT_EQ(request.header("authorization"), "Bearer tok-2");
    EXPECT_FALSE(request.header("content-type"));
    EXPECT_FALSE(request.header("content-length"));
    EXPECT_EQ(request.body, "");
}

TEST_F(ActivationClientTest, EmptyTokenSendsNoAuthorizationAtAll) {
    ASSERT_TRUE(client().logout(""));
    EXPECT_FALSE(onlyRequest().header("authorization"));
}

TEST_F(ActivationClientTest, TokenAndPayloadPassThroughUntouched) {
    const std::string token = "t\xc3\xa9-\"x\"=";
    ASSERT_TRUE(client().putSettings("  {} ", -5, token));
    auto request = onlyRequest();
    EXPECT_EQ(request.header("authorization"), "Bearer " + token);
    EXPECT_EQ(json::parse(request.body), (Json{{"payload", "  {} "}, {"updated_at", -5}}));
}

TEST_F(ActivationClientTest, WhatCannotBeWrittenSafelyIsNotSent) {
    // Text that is not UTF-8 has no JSON form; a line break in the token would start a header of its own.
    auto badPayload = client().putSettings("bad \xff byte", 1, "tok");
    ASSERT_FALSE(badPayload);
    EXPECT_TRUE(std::holds_alternative<ActivationClient::SerializationError>(badPayload.error()));
    for (const std::string& token :
         {std::string("tok\r\nX-Injected: 1"), std::string("tok\0x", 5), std::string("tok\nx")}) {
        auto badToken = client().fetchState(token);
        ASSERT_FALSE(badToken);
        EXPECT_TRUE(std::holds_alternative<ActivationClient::SerializationError>(badToken.error()));
    }
    EXPECT_TRUE(server.requests().empty());
}

// --- Answers and their errors -------------------------------------------------------------------------

TEST_F(ActivationClientTest, AnswersMapToSuccessOrTheirError) {
    using Expected = std::variant<std::monostate, APIError, ActivationClient::DecodingError>;
    const ActivationClient::DecodingError decoding{};
    struct Case {
        int status;
        std::string body;
        Expected expected; // monostate: success
    };
    const std::vector<Case> cases = {
        {200, R"({"ok":true})", std::monostate{}},
        {201, R"({"ok":true,"extra":[1,2]})", std::monostate{}},
        // A service that says it did not do it has failed, whatever the status.
        {200, R"({"ok":false})", APIError::server(200)},
        {409, "", APIError::staleSettings()},
        {409, R"({"error":"stale_settings"})", APIError::staleSettings()},
        {500, R"({"error":"no_such_code"})", APIError::server(500)},
        {502, "<html><body>Bad gateway</body></html>", APIError::server(502)},
        {401, R"({"error":"invalid_token"})", APIError::server(401)},
        {404, "", APIError::server(404)},
        {200, "", decoding},
        {200, "{}", decoding},
        {200, R"({"ok":"yes"})", decoding},
        {200, "[true]", decoding},
        {200, "not json", decoding},
        {200, std::string(40, '[') + std::string(40, ']'), decoding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        server.setHandler([&](const HttpTestRequest&) { return answer(c.status, c.body); });
        auto result = client().putSettings("{}", 1, "tok");
        if (std::holds_alternative<std::monostate>(c.expected)) {
            EXPECT_TRUE(result) << ActivationClient::describe(result.error());
        } else if (const auto* api = std::get_if<APIError>(&c.expected)) {
            ASSERT_FALSE(result);
            ASSERT_TRUE(std::holds_alternative<APIError>(result.error()))
                << ActivationClient::describe(result.error());
            EXPECT_EQ(std::get<APIError>(result.error()), *api);
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(std::holds_alternative<ActivationClient::DecodingError>(result.error()));
        }
    }
}

TEST_F(ActivationClientTest, StateAnswersDecodeOrFailWhole) {
    struct Case {
        const char* body;
        std::optional<ActivationClient::StateResponse> expected; // nothing: a decoding failure
    };
    const std::vector<Case> cases = {
        {R"({"days":[]})", ActivationClient::StateResponse{}},
        {R"({"days":[],"settings":null})", ActivationClient::StateResponse{}},
        {R"({"days":[{"day":"2026-12-12","words":5,"dictations":1,"device":"x"}],"other":1,)"
         R"("settings":{"payload":"{\"a\":1}","updated_at":1765500000}})",
         ActivationClient::StateResponse{{{"2026-12-12", 5, 1}},
                                         ActivationClient::SettingsBlob{R"({"a":1})", 1765500000}}},
        {R"({"days":[{"day":"2026-12-12","words":5,"dictations":1},{"day":"2026-12-10","words":2,"dictations":2}]})",
         ActivationClient::StateResponse{{{"2026-12-12", 5, 1}, {"2026-12-10", 2, 2}}, std::nullopt}},
        {R"({"days":[{"day":"2026-12-12","words":"5","dictations":1}]})", std::nullopt},
        {R"({"days":[{"day":"2026-12-12","words":5}]})", std::nullopt},
        {R"({"days":[{"day":"2026-12-12","words":1.5,"dictations":1}]})", std::nullopt},
        {R"({"days":[{"day":"2026-12-12","words":18446744073709551615,"dictations":1}]})", std::nullopt},
        {R"({"settings":null})", std::nullopt},
        {R"({"days":[],"settings":{"payload":"{}"}})", std::nullopt},
        {R"({"days":[],"settings":"{}"})", std::nullopt},
        {R"({"Days":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        server.setHandler([&](const HttpTestRequest&) { return answer(200, c.body); });
        auto result = client().fetchState("tok");
        if (c.expected) {
            ASSERT_TRUE(result) << ActivationClient::describe(result.error());
            EXPECT_EQ(*result, *c.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_TRUE(std::holds_alternative<ActivationClient::DecodingError>(result.error()));
        }
    }
}

TEST_F(ActivationClientTest, AnAnswerOfCountlessTinyValuesIsRefusedWhileRead) {
    // Three megabytes that would take 107 MiB once read, far more than any answer of the service takes.
    const std::string body = R"({"ok":true,"extra":[)" + testing::repeated("{},", 1'000'000) + "{}]}";
    server.setHandler([&](const HttpTestRequest&) { return answer(200, body); });
    auto result = client().putSettings("{}", 1, "tok");
    ASSERT_FALSE(result);
    ASSERT_TRUE(std::holds_alternative<ActivationClient::DecodingError>(result.error()));
    EXPECT_EQ(ActivationClient::describe(result.error()),
              "unexpected answer: the answer holds too many values");
}

TEST_F(ActivationClientTest, NoAnswerIsANetworkFailureWithItsDescription) {
    // Nothing listens on the port of a server that has gone.
    std::string goneUrl;
    {
        LocalHttpServer gone([](const HttpTestRequest&) { return answer(200, ""); }, "127.0.0.1",
                             LocalHttpServer::Scheme::https);
        goneUrl = gone.baseUrl();
    }
    auto refused = client(goneUrl).logout("tok");
    ASSERT_FALSE(refused);
    const auto* error = std::get_if<APIError>(&refused.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::network);
    EXPECT_FALSE(error->description().empty());

    std::stop_source stop;
    stop.request_stop();
    auto cancelled = client().logout("tok", stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(std::get<APIError>(cancelled.error()).kind(), APIError::Kind::network);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ActivationClientTest, ServerCertificateIsVerified) {
    // The default transport trusts only the system's authorities, not the test certificate.
    ActivationClient untrusting(server.baseUrl());
    auto result = untrusting.logout("tok");
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<APIError>(result.error()).kind(), APIError::Kind::network);
    EXPECT_TRUE(server.requests().empty()) << "nothing, the token least of all, reached the server";
}

TEST_F(ActivationClientTest, RequestsGiveUpAfterFifteenSilentSeconds) {
    std::optional<keldrin::HttpRequest> seen;
    ActivationClient capturing("https://account.example", [&](const keldrin::HttpRequest& request,
                                                              std::stop_token) {
        seen = request;
        return Result<keldrin::HttpResponse, Error>(fail(Error("HttpTransfer", 28, "Operation timed out")));
    });
    auto result = capturing.fetchState("tok");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->url, "https://account.example/v1/sync/state?exclude_self=1");
    EXPECT_EQ(seen->stallTimeoutSeconds, 15);
    EXPECT_EQ(seen->connectTimeoutSeconds, 15);
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<APIError>(result.error()), APIError::network("Operation timed out"));
}

// --- Redirects ----------------------------------------------------------------------------------------

TEST_F(ActivationClientTest, RedirectsAreFollowedOnlyOnTheServiceOrigin) {
    LocalHttpServer elsewhere([](const HttpTestRequest&) { return answer(200, R"({"ok":true})"); },
                              "127.0.0.1", LocalHttpServer::Scheme::https);
    ASSERT_TRUE(elsewhere.started());
    const std::string elsewhereUrl = elsewhere.baseUrl();
    server.setHandler([&](const HttpTestRequest& request) {
        if (request.target == "/v1/sync/settings")
            return HttpTestResponse{307, {{"Location", "/v2/sync/settings"}}, "", {}};
        if (request.target == "/v1/sync/activity")
            return HttpTestResponse{302, {{"Location", "/v2/sync/activity"}}, "", {}};
        if (request.target == "/v1/auth/logout")
            return HttpTestResponse{308, {{"Location", elsewhereUrl + "/v1/auth/logout"}}, "", {}};
        return answer(200, R"({"ok":true})");
    });

    // Same origin, 307: method, body and token go along.
    ASSERT_TRUE(client().putSettings("{}", 3, "tok"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].target, "/v2/sync/settings");
    EXPECT_EQ(requests[1].body, requests[0].body);
    EXPECT_EQ(requests[1].header("authorization"), "Bearer tok");

    // Same origin, 302 after a POST: the next hop is a GET without a body.
    server.clearRequests();
    ASSERT_TRUE(client().pushActivity({}, "tok"));
    requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_FALSE(requests[1].header("content-type"));

    // Another origin (another port): not followed; the token stays home.
    auto moved = client().logout("tok");
    ASSERT_FALSE(moved);
    EXPECT_EQ(std::get<APIError>(moved.error()), APIError::server(308));
    EXPECT_TRUE(elsewhere.requests().empty());
}

// --- The service address and the error type -----------------------------------------------------------

TEST(ActivationClientAddressTest, OnlyAnHttpsOriginIsUsable) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://account.talvora.app", "https://account.talvora.app"},
        {"https://account.talvora.app/", "https://account.talvora.app"},
        {"HTTPS://account.talvora.app:8443", "https://account.talvora.app:8443"},
        {"http://account.talvora.app", std::nullopt},
        {"https://account.talvora.app/api", std::nullopt},
        {"https://account.talvora.app?x=1", std::nullopt},
        {"https://account.talvora.app#x", std::nullopt},
        {"https://user:secret@account.talvora.app", std::nullopt},
        {"account.talvora.app", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(ActivationClient::usableBaseUrl(url), expected) << url;
    }
    EXPECT_EQ(ActivationClient::usableBaseUrl(ActivationClient::kDefaultBaseUrl),
              ActivationClient::kDefaultBaseUrl);

    bool sent = false;
    ActivationClient unusable("http://account.talvora.app",
                              [&](const keldrin::HttpRequest&, std::stop_token) {
                                  sent = true;
                                  return Result<keldrin::HttpResponse, Error>(keldrin::HttpResponse{});
                              });
    auto result = unusable.logout("tok");
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<APIError>(result.error()).kind(), APIError::Kind::network);
    EXPECT_FALSE(sent);
}

TEST(ActivationClientErrorTest, ErrorsCompareByCaseAndPayloadAndShowTheirSentence) {
    EXPECT_EQ(APIError::server(500), APIError::server(500));
    EXPECT_NE(APIError::server(500), APIError::server(502));
    EXPECT_NE(APIError::network("a"), APIError::network("b"));
    EXPECT_NE(APIError::staleSettings(), APIError::keychainUnavailable());
    EXPECT_EQ(APIError::network("timed out").message(),
              "Couldn't reach the activation server. Check your connection.");
    EXPECT_EQ(APIError::server(502).message(), "The activation server had a problem. Try again shortly.");
    EXPECT_EQ(APIError::staleSettings().message(),
              "Another computer has newer settings; they'll sync down shortly.");
    EXPECT_EQ(
        APIError::keychainUnavailable().message(),
        "Couldn't save your sign-in to the keyring. Check that your keyring is unlocked and try again.");
    EXPECT_EQ(APIError::server(502).message().find("502"), std::string::npos);
}

TEST(ActivationClientDayBucketTest, DayBucketsRoundTripWithTheirThreeKeys) {
    ActivationDay bucket{"2026-01-02", -3, 9000000000};
    EXPECT_EQ(json::encodeCompact(ActivationClient::dayToJson(bucket)),
              R"({"day":"2026-01-02","words":-3,"dictations":9000000000})");
    EXPECT_EQ(ActivationClient::dayFromJson(Json::parse(json::encodeCompact(ActivationClient::dayToJson(bucket)))), bucket);
    EXPECT_NE(bucket, (ActivationDay{"2026-01-02", -3, 1}));
}

} // namespace
} // namespace talvora
