#include "support/LocalHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <random>
#include <stdexcept>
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

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

// One accepted connection, plain or wrapped in TLS.
struct LocalHttpServer::Channel {
    int fd = -1;
    SSL* ssl = nullptr;

    ssize_t receive(char* buffer, size_t size) const {
        if (!ssl) return ::recv(fd, buffer, size, 0);
        int n = SSL_read(ssl, buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)));
        return n > 0 ? n : -1;
    }
    bool sendAll(const char* data, size_t size) const {
        size_t sent = 0;
        while (sent < size) {
            ssize_t n;
            if (ssl) {
                n = SSL_write(ssl, data + sent, static_cast<int>(std::min<size_t>(size - sent, 1 << 20)));
            } else {
                n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            }
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    void sendAll(const std::string& data) const { sendAll(data.data(), data.size()); }
    // Tells the client nothing more comes.
    void finishSending() const {
        if (ssl) SSL_shutdown(ssl);
        ::shutdown(fd, SHUT_WR);
    }

    // Sends the data in small pieces, each no sooner than the rate allows.
    void sendPaced(const std::string& data, size_t bytesPerSecond) const;
};

void LocalHttpServer::Channel::sendPaced(const std::string& data, size_t bytesPerSecond) const {
    const Channel& channel = *this;
    if (bytesPerSecond == 0) return channel.sendAll(data);
    const size_t piece = std::max<size_t>(1024, bytesPerSecond / 50);
    const auto start = std::chrono::steady_clock::now();
    for (size_t sent = 0; sent < data.size();) {
        const size_t size = std::min(piece, data.size() - sent);
        if (!channel.sendAll(data.data() + sent, size)) return;
        sent += size;
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(static_cast<long long>(1e6 * static_cast<double>(sent) /
                                                                     static_cast<double>(bytesPerSecond))));
    }
}

// A fresh key and self-signed certificate for the loopback names, written to a private temporary folder
// (clients read the certificate from there), and the TLS context that serves with them.
class TestTlsIdentity {
public:
    TestTlsIdentity() {
        char folderTemplate[] = "/tmp/talvora-test-tls-XXXXXX";
        if (!mkdtemp(folderTemplate)) throw std::runtime_error("cannot make a folder for the test certificate");
        folder_ = folderTemplate;
        certificateFile_ = (folder_ / "certificate.pem").string();

        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        if (!key || !certificate) throw std::runtime_error("cannot make the test key");
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), static_cast<long>(std::random_device{}() >> 1));
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60 * 60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 7L * 24 * 60 * 60);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Talvora test server"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        // A self-signed certificate that is also its own authority, so a client can trust it as one.
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                  std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                  std::pair{NID_subject_key_identifier, "hash"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            if (!extension) throw std::runtime_error("cannot make the test certificate");
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        if (!X509_sign(certificate, key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");

        FILE* file = std::fopen(certificateFile_.c_str(), "w");
        if (!file) throw std::runtime_error("cannot write the test certificate");
        PEM_write_X509(file, certificate);
        std::fclose(file);

        context_ = SSL_CTX_new(TLS_server_method());
        if (!context_ || SSL_CTX_use_certificate(context_, certificate) != 1 ||
            SSL_CTX_use_PrivateKey(context_, key) != 1) {
            throw std::runtime_error("cannot set up the test TLS context");
        }
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    ~TestTlsIdentity() {
        SSL_CTX_free(context_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TestTlsIdentity(const TestTlsIdentity&) = delete;
    TestTlsIdentity& operator=(const TestTlsIdentity&) = delete;

    SSL_CTX* context() const { return context_; }
    const std::string& certificateFile() const { return certificateFile_; }

private:
    std::filesystem::path folder_;
    std::string certificateFile_;
    SSL_CTX* context_ = nullptr;
};

std::string LocalHttpServer::certificateFile() const { return tls_ ? tls_->certificateFile() : std::string(); }

LocalHttpServer::LocalHttpServer(Handler handler, const std::string& address, Scheme scheme)
    : address_(address), scheme_(scheme), handler_(std::move(handler)) {
    if (scheme == Scheme::https) tls_ = std::make_unique<TestTlsIdentity>();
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
    // TLS writes go through OpenSSL's plain write(): a client that hangs up mid-answer must give this
    // thread an error, not the whole test process a SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (true) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        SSL* ssl = nullptr;
        if (tls_) {
            // A client that refuses the certificate ends here, before any request is recorded.
            timeval limit{10, 0};
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            ssl = SSL_new(tls_->context());
            if (!ssl || SSL_set_fd(ssl, connection) != 1 || SSL_accept(ssl) != 1) {
                ERR_clear_error();
                SSL_free(ssl);
                ::close(connection);
                continue;
            }
        }
        serve(Channel{connection, ssl});
        // A plain HTTP server never touches OpenSSL: its error queue would be made for this thread only to
        // be cleared (and held where Clang 14's leak checker does not look).
        if (ssl) {
            SSL_free(ssl);
            ERR_clear_error();
        }
        ::close(connection);
    }
}

void LocalHttpServer::serve(const Channel& channel) {
    const int connection = channel.fd;
    // A client that stops talking must not hold the test up for ever.
    timeval limit{10, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string data;
    char buffer[4096];
    size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = channel.receive(buffer, sizeof buffer);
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
    // The request's body, as long as its Content-Length says (requests here are small).
    if (auto length = request.header("content-length")) {
        size_t wanted = std::min<size_t>(std::strtoul(length->c_str(), nullptr, 10), 1u << 20);
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < wanted) {
            ssize_t n = channel.receive(buffer, sizeof buffer);
            if (n <= 0) break;
            request.body.append(buffer, static_cast<size_t>(n));
        }
        request.body.resize(std::min(request.body.size(), wanted));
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
    channel.sendAll(head);
    if (request.method != "HEAD") {
        std::string body = response.body;
        if (response.truncateAfter) body = body.substr(0, *response.truncateAfter);
        channel.sendPaced(body, rate);
    }
    channel.finishSending();
    // Let the client read everything before the socket closes.
    while (channel.receive(buffer, sizeof buffer) > 0) {
    }
}

} // namespace talvora::testing
