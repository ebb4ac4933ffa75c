#include "platform/linux/SwayCommands.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace talvora {
namespace {

// A stand-in for sway's command socket: takes one request and gives the answer it was handed (raw bytes,
// header included), then closes.
class SwaySocketStandIn {
public:
    explicit SwaySocketStandIn(std::string answer) {
        path_ = folder_.path() / "sway-ipc.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        server_ = std::thread([this, answer = std::move(answer)] {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char header[14];
            if (::recv(client, header, sizeof(header), MSG_WAITALL) == sizeof(header)) {
                std::uint32_t length = 0;
                std::memcpy(&length, header + 6, sizeof(length));
                std::memcpy(&type_, header + 10, sizeof(type_));
                magic_.assign(header, 6);
                command_.resize(length);
                if (length > 0) ::recv(client, command_.data(), length, MSG_WAITALL);
                if (!answer.empty()) ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        });
    }
    ~SwaySocketStandIn() {
        ::shutdown(listener_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        ::close(listener_);
    }

    const std::filesystem::path& path() const { return path_; }
    // What it was sent (once the request was answered).
    const std::string& magic() {
        finish();
        return magic_;
    }
    std::uint32_t type() {
        finish();
        return type_;
    }
    const std::string& command() {
        finish();
        return command_;
    }

    // An answer as sway frames it.
    static std::string framed(const std::string& payload, std::uint32_t type = 0) {
        std::string out = "i3-ipc";
        const auto length = static_cast<std::uint32_t>(payload.size());
        out.append(reinterpret_cast<const char*>(&length), sizeof(length));
        out.append(reinterpret_cast<const char*>(&type), sizeof(type));
        return out + payload;
    }

private:
    void finish() {
        if (server_.joinable()) server_.join();
    }

    testing::TempDir folder_;
    std::filesystem::path path_;
    int listener_ = -1;
    std::thread server_;
    std::string magic_;
    std::uint32_t type_ = 99;
    std::string command_;
};

// A command goes out framed as sway reads it, and counts as done only where every result says so; an
// answer that is not one (wrong framing, wrong type, no answer, a result that is not a yes) is a no.
TEST(SwayCommandsTest, ACommandIsDoneOnlyWhereSwaySaysSo) {
    struct Case {
        const char* name;
        std::string answer;
        bool done;
    };
    const Case cases[] = {
        {"done", SwaySocketStandIn::framed(R"([{"success": true}])"), true},
        {"no window matched",
         SwaySocketStandIn::framed(R"([{"success": false, "error": "No matching node."}])"), false},
        {"one of two failed", SwaySocketStandIn::framed(R"([{"success": true}, {"success": false}])"), false},
        {"a success that is not a yes", SwaySocketStandIn::framed(R"([{"success": "yes"}])"), false},
        {"not a list", SwaySocketStandIn::framed(R"({"success": true})"), false},
        {"not JSON", SwaySocketStandIn::framed("success"), false},
        {"an answer of another type", SwaySocketStandIn::framed(R"([{"success": true}])", 4), false},
        {"another protocol", "HTTP/1.1 200 OK\r\n\r\n[{\"success\": true}]", false},
        {"cut short", SwaySocketStandIn::framed(R"([{"success": true}])").substr(0, 20), false},
        {"closed without an answer", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwaySocketStandIn sway(c.answer);
        EXPECT_EQ(SwayCommands(sway.path()).focusProcess(4242), c.done);
        EXPECT_EQ(sway.magic(), "i3-ipc");
        EXPECT_EQ(sway.type(), 0U) << "a command to run";
        EXPECT_EQ(sway.command(), "[pid=4242] focus");
    }
}

TEST(SwayCommandsTest, WithoutSwayNothingIsDone) {
    testing::TempDir folder;
    EXPECT_FALSE(SwayCommands(folder.path() / "no-such-socket").run("focus"));
    EXPECT_FALSE(SwayCommands("").run("focus"));
    // No process: nothing to ask for.
    SwaySocketStandIn sway(SwaySocketStandIn::framed(R"([{"success": true}])"));
    EXPECT_FALSE(SwayCommands(sway.path()).focusProcess(0));
}

} // namespace
} // namespace talvora
