#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace talvora::testing {

struct HttpTestRequest {
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers; // names in lower case
    std::optional<std::string> header(const std::string& lowerCaseName) const {
        auto it = headers.find(lowerCaseName);
        return it == headers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

struct HttpTestResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Announce the whole body but send only this many bytes, then hang up (an interrupted transfer).
    std::optional<std::size_t> truncateAfter;
};

class TestTlsIdentity;

// A small HTTP/1.1 server on a loopback address for tests: one thread, one connection at a time, every
// answer closes its connection. HEAD answers carry the headers of the GET answer without the body.
// In https mode it speaks TLS with a self-signed certificate for 127.0.0.1, ::1 and localhost, made when
// the server starts; clients trust it through certificateFile().
class LocalHttpServer {
public:
    using Handler = std::function<HttpTestResponse(const HttpTestRequest&)>;
    enum class Scheme { http, https };

    explicit LocalHttpServer(Handler handler, const std::string& address = "127.0.0.1",
                             Scheme scheme = Scheme::http);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // False when the address could not be bound (tests then skip).
    bool started() const { return listener_ >= 0; }
    int port() const { return port_; }
    const std::string& address() const { return address_; }
    Scheme scheme() const { return scheme_; }
    std::string baseUrl() const {
        return std::string(scheme_ == Scheme::https ? "https" : "http") + "://" + address_ + ":" +
               std::to_string(port_);
    }
    // The PEM file of the server's certificate (https mode; empty otherwise).
    std::string certificateFile() const;

    std::vector<HttpTestRequest> requests() const;
    void clearRequests();
    void setHandler(Handler handler);
    // Sends answer bodies at most this fast (a slow network, so a download takes a while); 0: at once.
    void setBodyRate(std::size_t bytesPerSecond);

private:
    struct Channel;
    void run();
    void serve(const Channel& channel);

    std::string address_;
    Scheme scheme_ = Scheme::http;
    std::unique_ptr<TestTlsIdentity> tls_;
    int port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    Handler handler_;
    std::size_t bodyRate_ = 0;
    std::vector<HttpTestRequest> requests_;
    std::thread thread_;
};

} // namespace talvora::testing
