#include "ui/setup/MicrophoneLevelMeter.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace talvora {
namespace {

const CaptureDeviceInfo kUsbMicrophone{"usb-mic", "USB Microphone"};

AudioSampleBuffer loudBuffer() {
    double phase = 0;
    return makeSineBuffer(1600, 16000, 440, 0.5f, phase);
}

TEST(MicrophoneLevelMeterTest, RmsCoversEveryReadableFormatAndRefusesDamagedBuffers) {
    EXPECT_FLOAT_EQ(*MicrophoneLevelMeter::rms(makeInt16Buffer({16384, -16384, 16384, -16384})), 0.5f);
    EXPECT_FLOAT_EQ(*MicrophoneLevelMeter::rms(makeFloatBuffer({0.25f, -0.25f}, 48000, 2)), 0.25f);
    EXPECT_FLOAT_EQ(*MicrophoneLevelMeter::rms(makeFloatBuffer({0, 0, 0})), 0.0f);

    AudioSampleBuffer shortBuffer = makeInt16Buffer({1, 2, 3, 4});
    shortBuffer.frameCount = 8; // claims more than it holds
    EXPECT_EQ(MicrophoneLevelMeter::rms(shortBuffer), std::nullopt);
    AudioSampleBuffer noFormat = makeInt16Buffer({1, 2});
    noFormat.format.reset();
    EXPECT_EQ(MicrophoneLevelMeter::rms(noFormat), std::nullopt);
    EXPECT_EQ(MicrophoneLevelMeter::rms(makeBufferWithFormat(
                  AudioStreamFormat{AudioSampleType::Other, 8000, 1, true, "alaw"}, 4, 4)),
              std::nullopt);
    EXPECT_EQ(MicrophoneLevelMeter::rms(makeFloatBuffer({})), std::nullopt);
    EXPECT_EQ(MicrophoneLevelMeter::rms(makeFloatBuffer({std::numeric_limits<float>::quiet_NaN()})),
              std::nullopt);
}

class MicrophoneLevelMeterSessionTest : public ::testing::Test {
protected:
    // Runs what the meter's worker posted to the main thread until `done`.
    template <class F> bool settle(F done) {
        for (int i = 0; i < 50 && !done(); ++i) scheduler_.waitForPosted(0.1);
        return done();
    }

    ManualScheduler scheduler_;
    FakeAudioCapture capture_;
};

TEST_F(MicrophoneLevelMeterSessionTest, ShowsTheLevelOfTheChosenDeviceAndDropsItWhenStopped) {
    MicrophoneLevelMeter meter(capture_, scheduler_);
    int changes = 0;
    auto connection = meter.changed.connect([&] { ++changes; });
    meter.start(kUsbMicrophone);
    EXPECT_TRUE(meter.isActive());
    ASSERT_TRUE(capture_.waitForRunningSession());
    EXPECT_EQ(capture_.runningDevice(), kUsbMicrophone);

    ASSERT_TRUE(capture_.deliver(loudBuffer()));
    ASSERT_TRUE(settle([&] { return meter.level() > 0; }));
    EXPECT_LE(meter.level(), 1.0f);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(meter.errorMessage(), "");

    meter.stop();
    EXPECT_FALSE(meter.isActive());
    EXPECT_EQ(meter.level(), 0.0f);
    ASSERT_TRUE(settle([&] { return !capture_.hasRunningSession(); }));
    // Nothing more reaches the screen once stopped.
    scheduler_.runPending();
    EXPECT_EQ(meter.level(), 0.0f);
}

TEST_F(MicrophoneLevelMeterSessionTest, LevelsOfAnEarlierDeviceDoNotReachTheNewOne) {
    MicrophoneLevelMeter meter(capture_, scheduler_);
    meter.start(kUsbMicrophone);
    ASSERT_TRUE(capture_.waitForRunningSession());
    ASSERT_TRUE(capture_.deliver(loudBuffer()));
    // The first device's level is still on its way to the main thread when the user picks another.
    meter.start(CaptureDeviceInfo{"headset", "Headset"});
    scheduler_.runPending();
    EXPECT_EQ(meter.level(), 0.0f);
    ASSERT_TRUE(
        settle([&] { return capture_.runningDevice() && capture_.runningDevice()->uid == "headset"; }));
    EXPECT_EQ(capture_.sessionsAlive(), 1);
}

TEST_F(MicrophoneLevelMeterSessionTest, ADeviceThatCannotBeOpenedSaysWhy) {
    capture_.inputUnavailable = "The device is busy.";
    MicrophoneLevelMeter meter(capture_, scheduler_);
    meter.start(kUsbMicrophone);
    ASSERT_TRUE(settle([&] { return !meter.errorMessage().empty(); }));
    EXPECT_EQ(meter.errorMessage(), "The device is busy.");
    EXPECT_EQ(meter.level(), 0.0f);
}

TEST_F(MicrophoneLevelMeterSessionTest, ADeviceLostWhileMeteringSaysSo) {
    MicrophoneLevelMeter meter(capture_, scheduler_);
    meter.start(kUsbMicrophone);
    ASSERT_TRUE(capture_.waitForRunningSession());
    ASSERT_TRUE(capture_.deviceRemoved("usb-mic"));
    ASSERT_TRUE(settle([&] { return !meter.errorMessage().empty(); }));
    EXPECT_EQ(meter.errorMessage(), "The audio device was disconnected.");
}

TEST_F(MicrophoneLevelMeterSessionTest, DestroyingTheMeterEndsItsSession) {
    {
        MicrophoneLevelMeter meter(capture_, scheduler_);
        meter.start(kUsbMicrophone);
        ASSERT_TRUE(capture_.waitForRunningSession());
    }
    EXPECT_FALSE(capture_.hasRunningSession());
    EXPECT_EQ(capture_.sessionsAlive(), 0);
    scheduler_.runPending(); // late levels find no meter
}

} // namespace
} // namespace talvora
