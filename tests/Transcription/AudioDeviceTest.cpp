#include "Transcription/AudioDevice.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAudioInputDevices.h"

#include <gtest/gtest.h>

#include <ostream>

namespace talvora {

// Readable failures (found by argument-dependent lookup, so outside the anonymous namespace).
[[maybe_unused]] static void PrintTo(const AudioDevice& d, std::ostream* os) {
    *os << "{" << d.uid << ", " << d.name << ", " << d.transportType << "}";
}

namespace {

using Device = FakeAudioInputDevices::Device;
using namespace AudioTransportType;

class AudioDeviceTest : public ::testing::Test {
protected:
    ManualScheduler main;
    FakeAudioInputDevices system{main};
};

TEST_F(AudioDeviceTest, ListsTrimmedUniqueDevicesSortedByNameIgnoringCase) {
    system.setDevices({
        Device{{"usb-2", "  Bravo USB \n"}, kUSB}, Device{{"  spaced-uid\t", "alpha headset"}, kBluetooth},
        Device{{"usb-2", "Bravo duplicate"}, kUSB},    // same UID again: the first one stays
        Device{{"   ", "No UID"}, kUSB},               // empty after trimming: left out
        Device{{"nameless", " \n "}, kUSB},            // empty name: left out
        Device{{"unlisted", "Charlie"}, std::nullopt}, // no transport entry: 0
    });
    auto devices = AudioDevice::availableInputDevices(system);
    EXPECT_EQ(devices, (std::vector<AudioDevice>{
                           {"spaced-uid", "spaced-uid", "alpha headset", kBluetooth},
                           {"usb-2", "usb-2", "Bravo USB", kUSB},
                           {"unlisted", "unlisted", "Charlie", 0},
                       }));
}

TEST_F(AudioDeviceTest, ALaterTransportEntryForTheSameUIDWins) {
    system.setDevices({Device{{"mic", "Mic"}, kUSB}});
    system.addTransportEntry("mic", kBuiltIn);
    EXPECT_EQ(AudioDevice::transportTypesByUID(system).at("mic"), kBuiltIn);
    EXPECT_EQ(AudioDevice::availableInputDevices(system).at(0).transportType, kBuiltIn);
}

TEST_F(AudioDeviceTest, DefaultNameIsTheDefaultDeviceThenTheFirstDeviceThenNothing) {
    EXPECT_TRUE(AudioDevice::availableInputDevices(system).empty());
    EXPECT_EQ(AudioDevice::systemDefaultInputName(system), std::nullopt);

    system.setDevices({Device{{"one", " First "}}, Device{{"two", "Second"}}});
    EXPECT_EQ(AudioDevice::systemDefaultInputName(system), " First "); // untrimmed
    system.setDefault("two");
    EXPECT_EQ(AudioDevice::systemDefaultInputName(system), "Second");
}

} // namespace
} // namespace talvora
