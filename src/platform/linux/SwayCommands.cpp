#include "platform/linux/SwayCommands.h"

#include "foundation/JsonReader.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace talvora {

namespace {

// Every message, both ways: the magic, the payload's length and the message type (native byte order),
// then the payload.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::size_t kHeader = sizeof(kMagic) + 2 * sizeof(std::uint32_t);
// A command's answer is a few dozen bytes; anything far larger is not one.
constexpr std::uint32_t kLongestAnswer = 1 << 20;

class SwaySocket {
public:
    explicit SwaySocket(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        if (name.empty() || name.size() >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SwaySocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    SwaySocket(const SwaySocket&) = delete;
    SwaySocket& operator=(const SwaySocket&) = delete;

    bool open() const { return fd_ >= 0; }

    bool send(const std::vector<char>& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Exactly `count` bytes, unless the deadline passes or the socket closes first.
    bool receive(char* into, std::size_t count, std::chrono::steady_clock::time_point deadline) const {
        std::size_t got = 0;
        while (got < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
            const ssize_t n = ::recv(fd_, into + got, count - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
};

} // namespace

std::optional<SwayCommands> SwayCommands::ofThisSession() {
    const char* socket = std::getenv("SWAYSOCK");
    if (!socket || !*socket) return std::nullopt;
    return SwayCommands(socket);
}

bool SwayCommands::run(const std::string& command) const {
    SwaySocket socket(socket_);
    if (!socket.open()) return false;
    std::vector<char> message(kMagic, kMagic + sizeof(kMagic));
    const auto length = static_cast<std::uint32_t>(command.size());
    message.insert(message.end(), reinterpret_cast<const char*>(&length),
                   reinterpret_cast<const char*>(&length) + sizeof(length));
    message.insert(message.end(), reinterpret_cast<const char*>(&kRunCommand),
                   reinterpret_cast<const char*>(&kRunCommand) + sizeof(kRunCommand));
    message.insert(message.end(), command.begin(), command.end());
    if (!socket.send(message)) return false;

    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    char header[kHeader];
    if (!socket.receive(header, sizeof(header), deadline) || std::memcmp(header, kMagic, sizeof(kMagic)) != 0)
        return false;
    std::uint32_t answerLength = 0, type = 0;
    std::memcpy(&answerLength, header + sizeof(kMagic), sizeof(answerLength));
    std::memcpy(&type, header + sizeof(kMagic) + sizeof(answerLength), sizeof(type));
    if (type != kRunCommand || answerLength > kLongestAnswer) return false;
    std::string answer(answerLength, '\0');
    if (!socket.receive(answer.data(), answer.size(), deadline)) return false;
    // One result per command of the request: [{"success": true}, ...].
    const auto results = json::parse(answer, {.maxDepth = 4, .maxBytes = kLongestAnswer, .maxValues = 4096});
    if (!results || !results->is_array() || results->empty()) return false;
    for (const auto& result : *results) {
        if (!result.is_object()) return false;
        const auto success = result.find("success");
        if (success == result.end() || !success->is_boolean() || !success->get<bool>()) return false;
    }
    return true;
}

bool SwayCommands::focusProcess(int processIdentifier) const {
    return processIdentifier > 0 && run("[pid=" + std::to_string(processIdentifier) + "] focus");
}

} // namespace talvora
