#pragma once

// Helpers for the tests that use the sound server started by the test script (header only).

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace talvora::testing {

// True when the test script started a sound server for the tests (TALVORA_TEST_PULSE=1).
inline bool soundServerAvailable() {
    const char* flag = std::getenv("TALVORA_TEST_PULSE");
    return flag && std::string(flag) == "1";
}

#define TALVORA_REQUIRE_SOUND_SERVER()                                                                       \
    do {                                                                                                     \
        if (!::talvora::testing::soundServerAvailable())                                                     \
            GTEST_SKIP()                                                                                     \
                << "needs the sound server of the test script (TALVORA_TEST_PULSE=1 is not set); run "       \
                   "./test.sh or start_headless_services from tests/support/headless-services.sh";           \
    } while (0)

// A child process started with fixed arguments (no shell).
class ChildProcess {
public:
    // Starts `args[0]` found on PATH; its standard output is collected when `captureOutput` is set.
    explicit ChildProcess(const std::vector<std::string>& args, bool captureOutput = false) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (captureOutput && pipe(pipeFds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        }
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] >= 0) close(pipeFds[1]);
        outputFd_ = pipeFds[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            wait();
        }
        if (outputFd_ >= 0) close(outputFd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether it has ended (without waiting).
    bool poll() {
        if (pid_ <= 0 || exited_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) finish(status);
        return exited_;
    }
    // Waits for the end; the exit code (-1 when it did not run or was killed).
    int wait() {
        if (pid_ <= 0) return -1;
        readOutput();
        while (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_)
                finish(status);
            else if (errno != EINTR)
                break;
        }
        return exitCode_;
    }
    const std::string& output() {
        readOutput();
        return output_;
    }

private:
    void finish(int status) {
        exited_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void readOutput() {
        if (outputFd_ < 0) return;
        char buffer[4096];
        ssize_t n;
        while ((n = read(outputFd_, buffer, sizeof buffer)) > 0)
            output_.append(buffer, static_cast<size_t>(n));
        close(outputFd_);
        outputFd_ = -1;
    }

    pid_t pid_ = -1;
    int outputFd_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::string output_;
};

// Runs a program to its end; its exit code and, optionally, its standard output.
inline int runProgram(const std::vector<std::string>& args, std::string* output = nullptr) {
    ChildProcess child(args, output != nullptr);
    int code = child.wait();
    if (output) *output = child.output();
    return code;
}

// A sink of a test's own, and a microphone hearing it, so that what the test plays reaches no other test
// (the tests beside it record the shared microphone). While it lives, sound played to the default sink
// by this process goes to it. Both are removed when it is destroyed.
class PrivateSink {
public:
    explicit PrivateSink(const std::string& name)
        : sink_(name + "_" + std::to_string(getpid())), microphone_(sink_ + "_mic") {
        load({"pactl", "load-module", "module-null-sink", "sink_name=" + sink_});
        load({"pactl", "load-module", "module-remap-source", "master=" + sink_ + ".monitor",
              "source_name=" + microphone_});
        if (const char* saved = std::getenv("PULSE_SINK")) savedDefault_ = saved;
        setenv("PULSE_SINK", sink_.c_str(), 1);
    }
    ~PrivateSink() {
        if (savedDefault_.empty())
            unsetenv("PULSE_SINK");
        else
            setenv("PULSE_SINK", savedDefault_.c_str(), 1);
        for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) runProgram({"pactl", "unload-module", *it});
    }
    PrivateSink(const PrivateSink&) = delete;
    PrivateSink& operator=(const PrivateSink&) = delete;

    bool ready() const { return modules_.size() == 2; }
    const std::string& sink() const { return sink_; }
    const std::string& microphone() const { return microphone_; }

private:
    void load(const std::vector<std::string>& args) {
        std::string output;
        if (runProgram(args, &output) != 0) return;
        while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
        if (!output.empty()) modules_.push_back(output);
    }
    std::string sink_, microphone_, savedDefault_;
    std::vector<std::string> modules_;
};

// A sound server of a test's own, with a script of its own (`pa` lines, the native protocol is added),
// for a set-up the shared server must not be put in (no microphone at all). While it lives, this process's
// new connections go to it (PULSE_SERVER).
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::string& script) {
        char pattern[] = "/tmp/talvora-pulse-XXXXXX";
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        const std::string socket = folder_ + "/native";
        {
            std::FILE* file = std::fopen((folder_ + "/test.pa").c_str(), "w");
            if (!file) return;
            std::fprintf(file, "load-module module-native-protocol-unix socket=%s auth-anonymous=1\n%s\n",
                         socket.c_str(), script.c_str());
            std::fclose(file);
        }
        if (const char* saved = std::getenv("PULSE_SERVER")) savedServer_ = saved;
        if (const char* saved = std::getenv("PULSE_RUNTIME_PATH")) savedRuntime_ = saved;
        setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
        // Off the session bus, whose sound server name the shared server holds (a second one gives up).
        std::string bus;
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) bus = address;
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
            "-F", folder_ + "/test.pa", "--log-target=file:" + folder_ + "/log"});
        restore("DBUS_SESSION_BUS_ADDRESS", bus);
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        for (int i = 0; i < 200 && server_->started() && !server_->poll(); ++i) {
            if (runProgram({"pactl", "info"}) == 0) {
                ready_ = true;
                break;
            }
            usleep(50000);
        }
    }
    ~PrivateSoundServer() {
        server_.reset();
        restore("PULSE_SERVER", savedServer_);
        restore("PULSE_RUNTIME_PATH", savedRuntime_);
        if (!folder_.empty()) runProgram({"rm", "-rf", folder_});
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool ready() const { return ready_; }
    // Runs pactl against this server.
    int pactl(std::vector<std::string> args) {
        args.insert(args.begin(), "pactl");
        return runProgram(args);
    }

private:
    static void restore(const char* name, const std::string& saved) {
        if (saved.empty())
            unsetenv(name);
        else
            setenv(name, saved.c_str(), 1);
    }
    std::string folder_, savedServer_, savedRuntime_;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
};

// A buffer as a test received it, in seconds of the steady clock: when its stream says its first frame was
// captured, when the test handled it, and its length.
struct TimedBuffer {
    double captured = 0, handled = 0, seconds = 0;
};

// Buffers timed by their stream whose hand-over was held up until `releasedAt` (read before the hold
// ends): each lies exactly one buffer's length after the one before, the first was captured after
// `started` and not after it was handled, and the first handled after the hold was captured well before.
inline void expectTimedThroughAHold(const std::vector<TimedBuffer>& heard, double started, double releasedAt) {
    ASSERT_FALSE(heard.empty());
    // After the start (the sound server may take a while to open the stream on a busy machine).
    EXPECT_GE(heard.front().captured, started - 0.05);
    EXPECT_LE(heard.front().captured, heard.front().handled);
    for (std::size_t i = 1; i < heard.size(); ++i)
        ASSERT_NEAR(heard[i].captured, heard[i - 1].captured + heard[i - 1].seconds, 1e-6) << "buffer " << i;
    const auto late = std::find_if(heard.begin(), heard.end(),
                                   [&](const TimedBuffer& h) { return h.handled >= releasedAt; });
    ASSERT_NE(late, heard.end());
    EXPECT_LT(late->captured, releasedAt - 0.4);
}

} // namespace talvora::testing
