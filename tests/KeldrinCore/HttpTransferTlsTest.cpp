#include "KeldrinCore/HttpTransfer.h"

#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace talvora::keldrin {
namespace {

using talvora::testing::HttpTestRequest;
using talvora::testing::HttpTestResponse;
using talvora::testing::LocalHttpServer;

HttpTestResponse greeting(const HttpTestRequest& request) {
    return HttpTestResponse{200, {{"Content-Type", "text/plain"}}, "hello over " + request.target, std::nullopt};
}

TEST(HttpTransferTlsTest, TrustedTestCertificateCarriesTheExchangeForBothLoopbackNames) {
    LocalHttpServer server(greeting, "127.0.0.1", LocalHttpServer::Scheme::https);
    ASSERT_TRUE(server.started());
    ASSERT_EQ(server.baseUrl().rfind("https://", 0), 0u);
    for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
        HttpRequest request;
        request.url = "https://" + host + ":" + std::to_string(server.port()) + "/feed";
        request.extraTrustedCertificateFile = server.certificateFile();
        auto response = HttpTransfer::perform(request);
        ASSERT_TRUE(response) << host << ": " << response.error().message;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "hello over /feed");
        EXPECT_EQ(response->header("content-type"), "text/plain");
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpTransferTlsTest, CertificateNotTrustedStopsTheExchangeBeforeAnyRequest) {
    LocalHttpServer server(greeting, "127.0.0.1", LocalHttpServer::Scheme::https);
    LocalHttpServer otherServer(greeting, "127.0.0.1", LocalHttpServer::Scheme::https);
    ASSERT_TRUE(server.started() && otherServer.started());
    struct Case {
        const char* name;
        std::string trusted;
    };
    const Case cases[] = {
        {"nothing extra trusted", ""},
        {"another server's certificate trusted", otherServer.certificateFile()},
        {"a certificate file that does not exist", server.certificateFile() + ".missing"},
    };
    for (const auto& testCase : cases) {
        HttpRequest request;
        request.url = server.baseUrl() + "/feed";
        request.extraTrustedCertificateFile = testCase.trusted;
        auto response = HttpTransfer::perform(request);
        EXPECT_FALSE(response) << testCase.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpTransferTlsTest, ClientHangingUpMidAnswerLeavesTheServerServing) {
    // Far more than the socket buffers hold, so the server is still writing when the client is gone.
    const std::string big(48u << 20, 'x');
    LocalHttpServer server(
        [&big](const HttpTestRequest& request) {
            return HttpTestResponse{200, {}, request.target == "/big" ? big : "small", std::nullopt};
        },
        "127.0.0.1", LocalHttpServer::Scheme::https);
    ASSERT_TRUE(server.started());
    HttpRequest request;
    request.url = server.baseUrl() + "/big";
    request.extraTrustedCertificateFile = server.certificateFile();
    request.maxBodyBytes = 1024; // gives up after the first piece and closes the connection
    EXPECT_FALSE(HttpTransfer::perform(request));
    request.url = server.baseUrl() + "/small";
    auto after = HttpTransfer::perform(request);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, "small");
}

TEST(HttpTransferTlsTest, PlainServerStillServesHttp) {
    LocalHttpServer server(greeting);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(server.baseUrl().rfind("http://", 0), 0u);
    EXPECT_TRUE(server.certificateFile().empty());
    HttpRequest request;
    request.url = server.baseUrl() + "/plain";
    auto response = HttpTransfer::perform(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "hello over /plain");
}

} // namespace
} // namespace talvora::keldrin
