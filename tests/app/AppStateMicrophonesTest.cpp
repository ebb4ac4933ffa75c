#include "app/AppState.h"
#include "app/DictationRunHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using Device = FakeAudioInputDevices::Device;
using ::testing::ElementsAre;

const Device kBuiltIn{{"built-in", "Built-in Microphone"}, AudioTransportType::kBuiltIn};
const Device kUsb{{"usb-1", "USB Mic"}, AudioTransportType::kUSB};
const Device kHeadset{{"bt-1", "AirPods"}, AudioTransportType::kBluetooth};

class AppStateMicrophonesTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    testing::LogCapture logs;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& d : state->availableMicrophones()) out.push_back(d.name);
        return out;
    }
    bool loggedSwitchTo(const std::string& name) const {
        return logs.contains("auto-switching microphone to newly connected device: " + name);
    }
};

TEST_F(AppStateMicrophonesTest, AtLaunchTheListIsLoadedWithoutSwitching) {
    dictation.devices.setDevices({kUsb, kBuiltIn, kHeadset}, "built-in");
    AppState& s = start();
    EXPECT_THAT(names(), ElementsAre("AirPods", "Built-in Microphone", "USB Mic"));
    EXPECT_EQ(s.selectedMicrophoneID(), "default");
    EXPECT_EQ(s.recentlySwitchedMicrophoneName(), std::nullopt);
    EXPECT_EQ(s.effectiveMicrophoneName(), "Built-in Microphone");
    EXPECT_FALSE(s.selectedMicrophoneIsUnavailable());
}

TEST_F(AppStateMicrophonesTest, APluggedInMicrophoneIsAdoptedOnlyWithAutomaticSwitching) {
    for (const bool autoSwitch : {true, false}) {
        SCOPED_TRACE(autoSwitch ? "switching on" : "switching off");
        dictation.devices.setDevices({kBuiltIn}, "built-in");
        defaults.set(AppState::selectedMicrophoneIDStorageKey, Value(std::string("default")));
        defaults.set(AppState::autoSwitchMicrophoneStorageKey, Value(autoSwitch));
        AppState& s = start();

        dictation.devices.connect(kUsb);
        settle();

        EXPECT_THAT(names(), ElementsAre("Built-in Microphone", "USB Mic"));
        if (autoSwitch) {
            EXPECT_EQ(s.selectedMicrophoneID(), "usb-1");
            EXPECT_EQ(defaults.stringValue(AppState::selectedMicrophoneIDStorageKey), "usb-1");
            EXPECT_EQ(s.recentlySwitchedMicrophoneName(), "USB Mic");
            EXPECT_EQ(s.effectiveMicrophoneName(), "USB Mic");
            EXPECT_TRUE(loggedSwitchTo("USB Mic"));
        } else {
            EXPECT_EQ(s.selectedMicrophoneID(), "default");
            EXPECT_EQ(s.recentlySwitchedMicrophoneName(), std::nullopt);
            EXPECT_EQ(s.effectiveMicrophoneName(), "Built-in Microphone");
        }
        dictation.devices.disconnect("usb-1");
        state.reset();
    }
}

TEST_F(AppStateMicrophonesTest, DevicesThatAreNotPluggedInMicrophonesNeverCauseASwitch) {
    const std::pair<const char*, std::uint32_t> kinds[] = {
        {"HDMI", AudioTransportType::kHDMI},           {"DisplayPort", AudioTransportType::kDisplayPort},
        {"AirPlay", AudioTransportType::kAirPlay},     {"Virtual", AudioTransportType::kVirtual},
        {"Aggregate", AudioTransportType::kAggregate},
    };
    dictation.devices.setDevices({kBuiltIn}, "built-in");
    AppState& s = start();
    for (const auto& [name, type] : kinds) {
        dictation.devices.connect(Device{{std::string(name) + "-uid", name}, type});
        settle();
        EXPECT_EQ(s.selectedMicrophoneID(), "default") << name;
    }
    EXPECT_EQ(s.availableMicrophones().size(), 6u);
    EXPECT_EQ(s.recentlySwitchedMicrophoneName(), std::nullopt);
}

TEST_F(AppStateMicrophonesTest, OfTwoNewMicrophonesTheLastByNameIsAdoptedUnlessAlreadySelected) {
    dictation.devices.setDevices({kBuiltIn}, "built-in");
    AppState& s = start();
    dictation.devices.setDevices({kBuiltIn, kUsb, kHeadset}, "built-in");
    s.refreshAvailableMicrophones();
    EXPECT_EQ(s.selectedMicrophoneID(), "usb-1"); // "USB Mic" sorts after "AirPods"

    dictation.devices.setDevices({kBuiltIn}, "built-in");
    s.refreshAvailableMicrophones();
    s.recentlySwitchedMicrophoneName.set(std::nullopt); // the user picks a microphone
    dictation.devices.setDevices({kBuiltIn, kUsb, kHeadset}, "built-in");
    s.refreshAvailableMicrophones();
    EXPECT_EQ(s.selectedMicrophoneID(), "usb-1");
    EXPECT_EQ(s.recentlySwitchedMicrophoneName(), std::nullopt);
}

TEST_F(AppStateMicrophonesTest, AnUnpluggedSelectionStaysChosenAndComesBackWithoutANotice) {
    dictation.devices.setDevices({kBuiltIn, kUsb}, "built-in");
    defaults.set(AppState::selectedMicrophoneIDStorageKey, Value(std::string("usb-1")));
    AppState& s = start();
    EXPECT_EQ(s.effectiveMicrophoneName(), "USB Mic");

    dictation.devices.disconnect("usb-1");
    settle();
    EXPECT_EQ(s.selectedMicrophoneID(), "usb-1");
    EXPECT_TRUE(s.selectedMicrophoneIsUnavailable());
    EXPECT_EQ(s.effectiveMicrophoneName(), "Built-in Microphone");

    dictation.devices.connect(kUsb);
    settle();
    EXPECT_FALSE(s.selectedMicrophoneIsUnavailable());
    EXPECT_EQ(s.effectiveMicrophoneName(), "USB Mic");
    EXPECT_EQ(s.recentlySwitchedMicrophoneName(), std::nullopt);
    EXPECT_FALSE(loggedSwitchTo("USB Mic"));
}

TEST_F(AppStateMicrophonesTest, TheEffectiveNameFollowsTheChoiceAndFallsBackToTheSystemDefault) {
    dictation.devices.setDevices({kBuiltIn, kUsb}, std::nullopt);
    AppState& s = start();
    // No default device: the first capture device stands for it.
    EXPECT_EQ(s.effectiveMicrophoneName(), "Built-in Microphone");
    s.selectedMicrophoneID.set("usb-1");
    EXPECT_EQ(s.effectiveMicrophoneName(), "USB Mic");
    s.selectedMicrophoneID.set("");
    EXPECT_EQ(s.effectiveMicrophoneName(), "Built-in Microphone");
    EXPECT_FALSE(s.selectedMicrophoneIsUnavailable());

    dictation.devices.setDevices({}, std::nullopt);
    s.selectedMicrophoneID.set("usb-1");
    s.refreshAvailableMicrophones();
    EXPECT_EQ(s.effectiveMicrophoneName(), "No microphone");
    EXPECT_TRUE(s.selectedMicrophoneIsUnavailable());
}

TEST_F(AppStateMicrophonesTest, ADeviceConnectedDuringARecordingIsTakenUpOnceTheDictationEnds) {
    dictation.devices.setDevices({kBuiltIn}, "built-in");
    AppState& s = start();
    ASSERT_TRUE(startToggleDictation());

    dictation.devices.connect(kUsb);
    settle();
    EXPECT_THAT(names(), ElementsAre("Built-in Microphone"));
    EXPECT_EQ(s.selectedMicrophoneID(), "default");

    s.cancelDictationSession();
    ASSERT_TRUE(waitUntil([&] { return !s.audioRecorder().isRecording(); }));
    settle();
    EXPECT_THAT(names(), ElementsAre("Built-in Microphone", "USB Mic"));
    EXPECT_EQ(s.selectedMicrophoneID(), "usb-1");
    EXPECT_EQ(s.recentlySwitchedMicrophoneName(), "USB Mic");
}

TEST_F(AppStateMicrophonesTest, AGoneControllerNoLongerFollowsDevices) {
    dictation.devices.setDevices({kBuiltIn}, "built-in");
    start();
    state.reset();
    dictation.devices.connect(kUsb);
    settle(); // no crash, nobody listening
    SUCCEED();
}

} // namespace
} // namespace talvora
