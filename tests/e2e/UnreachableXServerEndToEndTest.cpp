// A Wayland session whose X server is gone (WAYLAND_DISPLAY and DISPLAY set, Xwayland down): the
// application says why it cannot start, on standard error and as a desktop notification, and exits with
// a failure status instead of aborting.
#include "e2e/DictationHarness.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace talvora::testing {
namespace {

TEST(UnreachableXServerEndToEnd, TheApplicationExplainsAndExitsWithoutAborting) {
    if (access(TALVORA_APP_PATH, X_OK) != 0) GTEST_SKIP() << "the application was not built";
    TempDir folder;
    const auto runtime = folder / "run";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    std::vector<std::string> environment;
    for (auto& entry : currentEnvironment()) {
        bool replaced = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=", "XDG_RUNTIME_DIR=",
                                 "HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "QT_QPA_PLATFORM="})
            replaced = replaced || entry.starts_with(name);
        if (!replaced) environment.push_back(entry);
    }
    // A display number nothing serves (on a machine shared with other work, any fixed number may be
    // taken: the first from 87 on with neither a socket nor a lock file), and a compositor socket name
    // nothing listens on either.
    int number = 87;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    const std::string display = ":" + std::to_string(number);
    environment.push_back("DISPLAY=" + display);
    environment.push_back("WAYLAND_DISPLAY=wayland-gone");
    environment.push_back("XDG_SESSION_TYPE=wayland");
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    environment.push_back("HOME=" + (folder / "home").string());
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "home/.config").string());
    environment.push_back("XDG_DATA_HOME=" + (folder / "home/.local/share").string());

    // A notification service, to see the notice a user starting it from a menu would see.
    const auto notices = folder / "notifications.jsonl", ready = folder / "notifications.ready";
    std::string whyNot;
    auto service = SpawnedProgram::start(
        {"/usr/bin/python3", std::string(TALVORA_TEST_HELPERS_SOURCE_DIR) + "/talvora_test_notifications.py",
         "--output", notices.string(), "--ready", ready.string()},
        currentEnvironment(), folder / "notifications.log", whyNot);
    const bool noticesSeen =
        service && std::getenv("DBUS_SESSION_BUS_ADDRESS") &&
        waitUntil(std::chrono::seconds(10), [&] { return std::filesystem::exists(ready); });

    const auto output = folder / "output.txt";
    const pid_t pid = spawnProcess({TALVORA_APP_PATH}, environment, {.output = output});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(waitUntil(std::chrono::seconds(20), [&] { return waitpid(pid, &status, WNOHANG) == pid; }))
        << "the application kept running without an X server";
    std::ifstream in(output);
    const std::string said(std::istreambuf_iterator<char>(in), {});
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status) << ":\n" << said;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(said.find("cannot start: the X server of this Wayland session (Xwayland, DISPLAY=" + display +
                        ") does not answer"),
              std::string::npos)
        << said;
    if (!noticesSeen) {
        std::printf("no notification service on a session bus here: only standard error was checked\n");
        return;
    }
    std::ifstream noticesIn(notices);
    const std::string notified(std::istreambuf_iterator<char>(noticesIn), {});
    EXPECT_NE(notified.find("could not start"), std::string::npos) << notified;
    EXPECT_NE(notified.find("Xwayland, DISPLAY=" + display), std::string::npos) << notified;
}

} // namespace
} // namespace talvora::testing
