#include "platform/linux/PulseAudioMicrophoneActivity.h"

#include "platform/linux/PulseTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace talvora {
namespace {

// Waits (really) for the sound server to show what a started process does.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::optional<AudioInputClient> clientWithPid(PulseAudioMicrophoneActivity& activity, pid_t pid) {
    for (const auto& client : activity.inputClients().value_or(std::vector<AudioInputClient>{}))
        if (client.processIdentifier == pid) return client;
    return std::nullopt;
}

TEST(PulseAudioMicrophoneActivityTest, ARecordingProcessIsSeenWithItsProgramAndMonitorsDoNotCount) {
    TALVORA_REQUIRE_SOUND_SERVER();
    testing::PrivateSink sink("meeting_detect");
    ASSERT_TRUE(sink.ready());
    testing::TempDir folder;
    PulseAudioMicrophoneActivity activity("Talvora test");
    EXPECT_TRUE(activity.defaultInputDevice().has_value());
    EXPECT_EQ(activity.isDeviceRunningSomewhere(sink.microphone()), false);

    std::atomic<int> changes{0};
    Connection watch = activity.observeDeviceRunning(sink.microphone(), [&] { ++changes; });

    testing::ChildProcess recorder(
        {"parecord", "--device=" + sink.microphone(), (folder / "mic.wav").string()});
    ASSERT_TRUE(recorder.started());
    ASSERT_TRUE(eventually([&] { return clientWithPid(activity, recorder.pid()).has_value(); }));
    const auto client = *clientWithPid(activity, recorder.pid());
    EXPECT_EQ(client.binaryName, "pacat"); // parecord is pacat under another name
    EXPECT_FALSE(client.applicationName.empty());
    EXPECT_TRUE(eventually([&] { return activity.isDeviceRunningSomewhere(sink.microphone()) == true; }));
    EXPECT_TRUE(eventually([&] { return changes.load() > 0; })) << "a new recording stream is announced";

    // Recording what an output plays is no use of a microphone.
    testing::ChildProcess monitor(
        {"parecord", "--device=" + sink.sink() + ".monitor", (folder / "out.wav").string()});
    ASSERT_TRUE(monitor.started());
    const std::string marker = "application.process.id = \"" + std::to_string(monitor.pid()) + "\"";
    ASSERT_TRUE(eventually([&] {
        std::string listing;
        return testing::runProgram({"pactl", "list", "source-outputs"}, &listing) == 0 &&
               listing.find(marker) != std::string::npos;
    }));
    EXPECT_FALSE(clientWithPid(activity, monitor.pid()));

    const int before = changes.load();
    kill(recorder.pid(), SIGTERM);
    recorder.wait();
    EXPECT_TRUE(eventually([&] { return !clientWithPid(activity, recorder.pid()); }));
    EXPECT_TRUE(eventually([&] { return activity.isDeviceRunningSomewhere(sink.microphone()) == false; }));
    EXPECT_TRUE(eventually([&] { return changes.load() > before; })) << "the end of the stream is announced";

    // Once the watch is dropped, nothing is called any more.
    watch.disconnect();
    const int after = changes.load();
    testing::ChildProcess again(
        {"parecord", "--device=" + sink.microphone(), (folder / "again.wav").string()});
    ASSERT_TRUE(eventually([&] { return clientWithPid(activity, again.pid()).has_value(); }));
    EXPECT_EQ(changes.load(), after);
    EXPECT_EQ(activity.isDeviceRunningSomewhere("no_such_source"), std::nullopt);
}

TEST(PulseAudioMicrophoneActivityTest, AHelperProcessOfAProgramStandsForTheProgramsFirstProcess) {
    EXPECT_EQ(PulseAudioMicrophoneActivity::applicationProcessOf(getpid()), getpid());
    // A copy of this program started by this program: a browser's audio process is one.
    const pid_t helper = fork();
    if (helper == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(helper, 0);
    EXPECT_EQ(PulseAudioMicrophoneActivity::applicationProcessOf(helper), getpid());
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    // A process that is gone stands for itself.
    EXPECT_EQ(PulseAudioMicrophoneActivity::applicationProcessOf(helper), helper);
}

} // namespace
} // namespace talvora
