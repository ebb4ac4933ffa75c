#include "support/PrivateSessionBus.h"
#include "support/ProcessSpawn.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace talvora::testing {
namespace {

namespace fs = std::filesystem;

const std::string kService = "com.talvora.Talvora.test.activation";
const std::string kAccount = "session-token";

// The secret store runs in a helper process per call: each test gives it a session bus and a home of its
// own, so no real keyring is ever touched.
class LibsecretSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_.path() / ".local/share");
        fs::create_directories(home_.path() / ".config");
        fs::create_directories(home_.path() / "run");
        fs::permissions(home_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    }

    std::vector<std::string> environment(const std::string& busAddress) const {
        std::map<std::string, std::string> overrides = {
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"HOME", home_.path().string()},
            {"XDG_DATA_HOME", (home_.path() / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home_.path() / ".config").string()},
            {"XDG_RUNTIME_DIR", (home_.path() / "run").string()},
        };
        std::vector<std::string> out;
        for (const auto& entry : currentEnvironment()) {
            if (!overrides.contains(entry.substr(0, entry.find('=')))) out.push_back(entry);
        }
        for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
        return out;
    }

    // What the helper printed, without the line break.
    std::string store(const std::string& busAddress, std::vector<std::string> arguments,
                      const std::string& account = kAccount) {
        arguments.insert(
            arguments.begin(),
            {std::string(TALVORA_TEST_HELPERS_DIR) + "/talvora_test_secret_store", kService, account});
        SpawnOptions options;
        options.output = output_.path() / "out.txt";
        pid_t pid = spawnProcess(arguments, environment(busAddress), options);
        if (pid <= 0) return "not started";
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "helper failed";
        std::string printed = readFile(output_.path() / "out.txt");
        // libsecret may add warnings of its own; the answer is the last line.
        while (!printed.empty() && printed.back() == '\n') printed.pop_back();
        return printed.substr(
            printed.find_last_of('\n') == std::string::npos ? 0 : printed.find_last_of('\n') + 1);
    }

    TempDir home_;
    TempDir output_;
};

TEST_F(LibsecretSecretStoreTest, WithoutASecretServiceSavesFailAndNothingLoads) {
    PrivateSessionBus bareBus(PrivateSessionBus::Services::None);
    ASSERT_FALSE(bareBus.address().empty()) << "dbus-daemon did not start";
    for (const std::string& bus :
         {bareBus.address(), std::string("unix:path=/nonexistent/talvora-test-bus")}) {
        SCOPED_TRACE(bus);
        EXPECT_EQ(store(bus, {"save", "token-1"}), "failed");
        EXPECT_EQ(store(bus, {"load"}), "none");
        EXPECT_EQ(store(bus, {"remove"}), "removed");
    }
}

TEST_F(LibsecretSecretStoreTest, KeyringKeepsOneItemPerNameAndRemovesIt) {
    if (!fs::exists("/usr/bin/gnome-keyring-daemon")) GTEST_SKIP() << "gnome-keyring is not installed";
    PrivateSessionBus bus(PrivateSessionBus::Services::None);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

    // A keyring of the test's own, its login keyring created and unlocked with a test password.
    SpawnOptions options;
    options.output = output_.path() / "keyring.log";
    options.ownProcessGroup = true;
    pid_t keyring =
        spawnProcess({"/bin/sh", "-c",
                      "printf '%s' test-password | exec /usr/bin/gnome-keyring-daemon --foreground "
                      "--components=secrets --unlock"},
                     environment(bus.address()), options);
    ASSERT_GT(keyring, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(-pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stopKeyring{keyring};
    // Ready once it owns its name on the bus.
    bool ready = false;
    for (int attempt = 0; attempt < 200 && !ready; ++attempt) {
        SpawnOptions probe;
        probe.output = output_.path() / "probe.txt";
        probe.searchPath = true;
        pid_t pid = spawnProcess({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.secrets"},
                                 environment(bus.address()), probe);
        if (pid > 0) waitpid(pid, nullptr, 0);
        ready = readFile(output_.path() / "probe.txt").find("boolean true") != std::string::npos;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready) << readFile(output_.path() / "keyring.log");

    EXPECT_EQ(store(bus.address(), {"load"}), "none");
    // Non-ASCII text comes back as it went in.
    EXPECT_EQ(store(bus.address(), {"save", "t\xc3\xb6k\xc3\xa9n one"}), "saved");
    EXPECT_EQ(store(bus.address(), {"load"}), "found:t\xc3\xb6k\xc3\xa9n one");
    // A second save replaces the secret of the same item.
    EXPECT_EQ(store(bus.address(), {"save", "second-token-7f3a"}), "saved");
    EXPECT_EQ(store(bus.address(), {"load"}), "found:second-token-7f3a");
    EXPECT_EQ(store(bus.address(), {"load"}, "another-account"), "none");

    // The secret lives encrypted in the keyring: no file under the home holds it in the clear.
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(readFile(entry.path()).find("second-token-7f3a"), std::string::npos) << entry.path();
    }

    EXPECT_EQ(store(bus.address(), {"remove"}), "removed");
    EXPECT_EQ(store(bus.address(), {"load"}), "none");
    EXPECT_EQ(store(bus.address(), {"remove"}), "removed") << "removing what is not there is no failure";

    // A locked keyring reads as empty, at once: no prompt asks to unlock it.
    EXPECT_EQ(store(bus.address(), {"save", "locked-away"}), "saved");
    SpawnOptions lockOptions;
    lockOptions.output = output_.path() / "lock.txt";
    lockOptions.searchPath = true;
    pid_t lock = spawnProcess({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                               "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                               "array:objpath:/org/freedesktop/secrets/collection/login"},
                              environment(bus.address()), lockOptions);
    ASSERT_GT(lock, 0);
    waitpid(lock, nullptr, 0);
    ASSERT_NE(readFile(output_.path() / "lock.txt").find("/org/freedesktop/secrets/collection/login"),
              std::string::npos)
        << readFile(output_.path() / "lock.txt");
    EXPECT_EQ(store(bus.address(), {"load"}), "none");
}

} // namespace
} // namespace talvora::testing
