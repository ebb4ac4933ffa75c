#include "platform/linux/PulseAudioSystemAudioStatus.h"

#include "platform/linux/PulseTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace talvora {
namespace {

using testing::runProgram;

// A sound server of this test's own, with one null sink as its default, so the test can turn the volume
// and mute switch without disturbing the other sound tests.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        char pattern[] = "/tmp/talvora-pulse-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        address_ = "unix:" + dir_ + "/native";
        // Off the session bus (the test script's server holds the sound server's name there) and with a
        // runtime folder of its own.
        server_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
            "env", "-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + dir_, "pulseaudio",
            "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=false", "--log-target=stderr",
            "--log-level=error",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_ + "/native",
            "--load=module-null-sink sink_name=quiet"});
        for (int i = 0; i < 200 && !ready(); ++i) usleep(25'000);
    }
    ~PrivateSoundServer() {
        server_.reset();
        if (!dir_.empty()) runProgram({"rm", "-rf", dir_});
    }
    bool ready() { return !address_.empty() && pactl({"info"}) == 0; }
    int pactl(std::vector<std::string> args) {
        args.insert(args.begin(), {"pactl", "-s", address_});
        std::string output; // kept out of the test's log
        return runProgram(args, &output);
    }
    const std::string& address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    std::unique_ptr<testing::ChildProcess> server_;
};

// Points the sound clients of this process at another server for the scope of a test.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address) {
        if (const char* previous = std::getenv("PULSE_SERVER")) saved_ = previous;
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress() {
        if (saved_)
            setenv("PULSE_SERVER", saved_->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> saved_;
};

TEST(PulseAudioSystemAudioStatusTest, FollowsTheVolumeAndMuteOfTheDefaultSinkWhileThereIsOne) {
    TALVORA_REQUIRE_SOUND_SERVER();
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready()) << "the test's own sound server did not start";
    ASSERT_EQ(server.pactl({"set-default-sink", "quiet"}), 0);
    ServerAddress pointed(server.address());
    PulseAudioSystemAudioStatus status("talvora-test");

    // Unequal channels: the louder one counts.
    ASSERT_EQ(server.pactl({"set-sink-volume", "quiet", "5%", "30%"}), 0);
    auto volume = status.defaultOutputVolume();
    ASSERT_TRUE(volume.has_value());
    EXPECT_NEAR(*volume, 0.30, 0.005);
    ASSERT_EQ(server.pactl({"set-sink-volume", "quiet", "5%"}), 0);
    EXPECT_NEAR(status.defaultOutputVolume().value_or(-1), 0.05, 0.005);
    // Amplified past the nominal full volume.
    ASSERT_EQ(server.pactl({"set-sink-volume", "quiet", "120%"}), 0);
    EXPECT_NEAR(status.defaultOutputVolume().value_or(-1), 1.2, 0.005);

    EXPECT_FALSE(status.isDefaultOutputMuted());
    ASSERT_TRUE(status.setDefaultOutputMuted(true));
    EXPECT_TRUE(status.isDefaultOutputMuted());
    ASSERT_EQ(server.pactl({"set-sink-mute", "quiet", "0"}), 0);
    EXPECT_FALSE(status.isDefaultOutputMuted());

    // Once the last output device is gone there is nothing to read or to mute.
    ASSERT_EQ(server.pactl({"unload-module", "module-null-sink"}), 0);
    EXPECT_EQ(status.defaultOutputVolume(), std::nullopt);
    EXPECT_FALSE(status.isDefaultOutputMuted());
    EXPECT_FALSE(status.setDefaultOutputMuted(true));
    EXPECT_FALSE(status.setDefaultOutputMuted(false));
}

TEST(PulseAudioSystemAudioStatusTest, WithoutAServerTheVolumeIsUnknownAndTheOutputCountsAsUnmuted) {
    ServerAddress pointed("unix:/nonexistent/talvora-test-no-server");
    PulseAudioSystemAudioStatus status("talvora-test");
    EXPECT_EQ(status.defaultOutputVolume(), std::nullopt);
    EXPECT_FALSE(status.isDefaultOutputMuted());
}

} // namespace
} // namespace talvora
