#include "platform/linux/PulseAudioInputDevices.h"

#include "Transcription/AudioDevice.h"
#include "platform/linux/PulseTestSupport.h"
#include "platform/linux/QtScheduler.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace talvora {
namespace {

using Source = PulseAudioInputDevices::SourceDescription;
using namespace AudioTransportType;

struct TransportCase {
    const char* name;
    Source source;
    std::uint32_t transport;
};
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class PulseAudioTransportTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(PulseAudioTransportTest, MapsSourcePropertiesToTransportCodes) {
    EXPECT_EQ(PulseAudioInputDevices::transportTypeFor(GetParam().source), GetParam().transport);
}

Source hardware(std::string bus, std::string api = "alsa") {
    Source s;
    s.isHardware = true;
    s.bus = std::move(bus);
    s.api = std::move(api);
    s.deviceClass = "sound";
    return s;
}

Source software(std::string deviceClass) {
    Source s;
    s.deviceClass = std::move(deviceClass);
    return s;
}

Source monitorOf(Source s) {
    s.isMonitor = true;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PulseAudioTransportTest,
    ::testing::Values(TransportCase{"usbHeadset", hardware("usb"), kUSB},
                      TransportCase{"bluetoothByBus", hardware("bluetooth", "bluez"), kBluetooth},
                      TransportCase{"bluetoothByApi", hardware("", "bluez"), kBluetooth},
                      TransportCase{"builtInPci", hardware("pci"), kBuiltIn},
                      TransportCase{"builtInSoc", hardware("platform"), kBuiltIn},
                      TransportCase{"firewire", hardware("firewire"), kFireWire},
                      // The monitor of a USB output is not a microphone.
                      TransportCase{"monitorOfUsbOutput", monitorOf(hardware("usb")), kVirtual},
                      TransportCase{"remappedSource", software("filter"), kVirtual},
                      TransportCase{"nullSource", software("abstract"), kVirtual},
                      TransportCase{"unknownHardware", hardware(""), kUnknown}));

// ---- Against the test script's sound server ----

TEST(PulseAudioInputDevicesTest, ListsTheVirtualMicrophoneAsTheDefaultAndNoMonitor) {
    TALVORA_REQUIRE_SOUND_SERVER();
    QtScheduler main;
    PulseAudioInputDevices system(main);
    auto devices = AudioDevice::availableInputDevices(system);
    auto find = [&](const std::string& uid) {
        return std::find_if(devices.begin(), devices.end(),
                            [&](const AudioDevice& d) { return d.uid == uid; });
    };
    ASSERT_NE(find("virtmic"), devices.end());
    EXPECT_EQ(find("virtmic")->transportType, kVirtual) << "a remapped source";
    EXPECT_FALSE(find("virtmic")->name.empty());
    // The speakers' monitor hears what they play, not the user.
    EXPECT_EQ(find("speaker.monitor"), devices.end());
    auto byDefault = system.defaultCaptureDevice();
    ASSERT_TRUE(byDefault);
    EXPECT_EQ(byDefault->uid, "virtmic");
}

TEST(PulseAudioInputDevicesTest, ReportsDevicesConnectedAndDisconnected) {
    TALVORA_REQUIRE_SOUND_SERVER();
    QtScheduler main;
    PulseAudioInputDevices system(main);
    std::vector<AudioDeviceEvent> events;
    bool onMainThread = true;
    auto observer = system.observeDeviceChanges([&](const AudioDeviceEvent& e) {
        events.push_back(e);
        onMainThread = onMainThread && main.isSchedulerThread();
    });

    std::string moduleIndex;
    ASSERT_EQ(
        testing::runProgram({"pactl", "load-module", "module-null-source", "source_name=talvora_hotplug"},
                            &moduleIndex),
        0);
    moduleIndex.erase(moduleIndex.find_last_not_of(" \n") + 1);
    const AudioDeviceEvent connected{AudioDeviceEvent::Kind::Connected, "talvora_hotplug"};
    EXPECT_TRUE(testing::processEventsUntil([&] {
        return std::find(events.begin(), events.end(), connected) != events.end();
    })) << "no connected event";
    auto listed = system.captureDevices();
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const CaptureDeviceInfo& d) { return d.uid == "talvora_hotplug"; }));

    ASSERT_EQ(testing::runProgram({"pactl", "unload-module", moduleIndex}), 0);
    const AudioDeviceEvent disconnected{AudioDeviceEvent::Kind::Disconnected, "talvora_hotplug"};
    EXPECT_TRUE(testing::processEventsUntil([&] {
        return std::find(events.begin(), events.end(), disconnected) != events.end();
    })) << "no disconnected event";
    EXPECT_TRUE(onMainThread);
}

// The last microphone unplugged: the server makes the speakers' monitor the default source. It is no
// input: nothing is listed and there is no default, until a microphone comes back.
TEST(PulseAudioInputDevicesTest, AMonitorLeftAsTheOnlySourceIsNoMicrophone) {
    TALVORA_REQUIRE_SOUND_SERVER();
    testing::PrivateSoundServer server("load-module module-null-sink sink_name=speaker\n"
                                       "set-default-source speaker.monitor");
    ASSERT_TRUE(server.ready()) << "the test's own sound server did not start";
    QtScheduler main;
    PulseAudioInputDevices system(main);
    EXPECT_TRUE(system.captureDevices().empty());
    EXPECT_TRUE(system.transportTypes().empty());
    EXPECT_EQ(system.defaultCaptureDevice(), std::nullopt);
    EXPECT_EQ(AudioDevice::systemDefaultInputName(system), std::nullopt);

    // A microphone made from the same monitor by remapping is a source of its own, as the test desktop's is.
    ASSERT_EQ(server.pactl({"load-module", "module-remap-source", "master=speaker.monitor",
                            "source_name=headset", "channels=1"}),
              0);
    ASSERT_EQ(server.pactl({"set-default-source", "headset"}), 0);
    const auto listed = system.captureDevices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].uid, "headset");
    ASSERT_TRUE(system.defaultCaptureDevice());
    EXPECT_EQ(system.defaultCaptureDevice()->uid, "headset");
}

} // namespace
} // namespace talvora
