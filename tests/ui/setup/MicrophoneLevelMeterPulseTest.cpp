#include "ui/setup/MicrophoneLevelMeter.h"

#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseAudioInputDevices.h"
#include "platform/linux/PulseTestSupport.h"
#include "platform/linux/QtScheduler.h"
#include "support/TestSupport.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

// The meter on a real microphone: speech played into the sink it hears shows on the meter, and
// stopping closes the device.
TEST(MicrophoneLevelMeterPulseTest, SpeechOnTheMicrophoneShowsOnTheMeter) {
    TALVORA_REQUIRE_SOUND_SERVER();
    testing::PrivateSink microphone("level_meter");
    ASSERT_TRUE(microphone.ready()) << "could not add a sink and a microphone of the test's own";
    testing::TempDir temp;
    const auto sentence = temp.path() / "sentence.wav";
    ASSERT_EQ(testing::runProgram(
                  {"espeak-ng", "-w", sentence.string(), "Testing the microphone level, one two three."}),
              0);

    QtScheduler main;
    PulseAudioInputDevices devices{main};
    PulseAudioCapture capture;
    std::optional<CaptureDeviceInfo> device;
    for (const auto& d : devices.captureDevices())
        if (d.uid == microphone.microphone()) device = d;
    ASSERT_TRUE(device) << "the test's microphone is not listed";

    MicrophoneLevelMeter meter(capture, main);
    float loudest = 0;
    auto connection = meter.changed.connect([&] { loudest = std::max(loudest, meter.level()); });
    meter.start(*device);
    testing::ChildProcess player({"paplay", "--device=" + microphone.sink(), sentence.string()});
    ASSERT_TRUE(player.started());
    EXPECT_TRUE(testing::processEventsUntil([&] { return loudest > 0.2f || player.poll(); },
                                            std::chrono::seconds(30)));
    EXPECT_TRUE(testing::processEventsUntil([&] { return loudest > 0.2f; }, std::chrono::seconds(5)))
        << "loudest level " << loudest;
    EXPECT_EQ(meter.errorMessage(), "");
    player.wait();

    meter.stop();
    EXPECT_EQ(meter.level(), 0.0f);
    // Levels still on their way are dropped.
    testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(meter.level(), 0.0f);
}

} // namespace
} // namespace talvora
