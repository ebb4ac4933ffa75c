#include "support/LocalHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace talvora::testing {

namespace {

const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

bool sendAll(int fd, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void sendAll(int fd, const std::string& data) { sendAll(fd, data.data(), data.size()); }

// Sends the data in small pieces, each no sooner than the rate allows.
void sendPaced(int fd, const std::string& data, size_t bytesPerSecond) {
    if (bytesPerSecond == 0) return sendAll(fd, data);
    const size_t piece = std::max<size_t>(1024, bytesPerSecond / 50);
    const auto start = std::chrono::steady_clock::now();
    for (size_t sent = 0; sent < data.size();) {
        const size_t size = std::min(piece, data.size() - sent);
        if (!sendAll(fd, data.data() + sent, size)) return;
        sent += size;
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(static_cast<long long>(1e6 * static_cast<double>(sent) /
                                                                     static_cast<double>(bytesPerSecond))));
    }
}

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

LocalHttpServer::LocalHttpServer(Handler handler, const std::string& address)
    : address_(address), handler_(std::move(handler)) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = 0;
    if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    socklen_t length = sizeof socketAddress;
    getsockname(fd, reinterpret_cast<sockaddr*>(&socketAddress), &length);
    port_ = ntohs(socketAddress.sin_port);
    if (pipe(wake_) != 0) {
        ::close(fd);
        return;
    }
    listener_ = fd;
    thread_ = std::thread([this] { run(); });
}

LocalHttpServer::~LocalHttpServer() {
    if (thread_.joinable()) {
        char byte = 1;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
    }
    if (listener_ >= 0) ::close(listener_);
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

std::vector<HttpTestRequest> LocalHttpServer::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

void LocalHttpServer::clearRequests() {
    std::lock_guard guard(mutex_);
    requests_.clear();
}

void LocalHttpServer::setHandler(Handler handler) {
    std::lock_guard guard(mutex_);
    handler_ = std::move(handler);
}

void LocalHttpServer::setBodyRate(std::size_t bytesPerSecond) {
    std::lock_guard guard(mutex_);
    bodyRate_ = bytesPerSecond;
}

void LocalHttpServer::run() {
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        serve(connection);
        ::close(connection);
    }
}

void LocalHttpServer::serve(int connection) {
    // A client that stops talking must not hold the test up for ever.
    timeval limit{10, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string data;
    char buffer[4096];
    size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0 || data.size() > (1u << 20)) return;
        data.append(buffer, static_cast<size_t>(n));
    }
    HttpTestRequest request;
    size_t lineEnd = data.find("\r\n");
    std::string requestLine = data.substr(0, lineEnd);
    size_t firstSpace = requestLine.find(' ');
    size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    size_t pos = lineEnd + 2;
    while (pos < headerEnd) {
        size_t end = data.find("\r\n", pos);
        std::string line = data.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            request.headers[lower(line.substr(0, colon))] = value;
        }
        pos = end + 2;
    }
    Handler handler;
    std::size_t rate = 0;
    {
        std::lock_guard guard(mutex_);
        requests_.push_back(request);
        handler = handler_;
        rate = bodyRate_;
    }
    HttpTestResponse response = handler ? handler(request) : HttpTestResponse{404, {}, "", std::nullopt};
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        if (lower(name) == "content-length") hasLength = true;
    }
    if (!hasLength) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    sendAll(connection, head);
    if (request.method != "HEAD") {
        std::string body = response.body;
        if (response.truncateAfter) body = body.substr(0, *response.truncateAfter);
        sendPaced(connection, body, rate);
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read everything before the socket closes.
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
}

} // namespace talvora::testing
