#include "ui/setup/MicrophoneChoice.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

AudioDevice device(std::string uid, std::string name) { return AudioDevice{uid, uid, std::move(name), 0}; }

TEST(MicrophoneChoiceTest, ListsTheSystemDefaultFirstThenEveryDevice) {
    const std::vector<AudioDevice> devices{device("built-in", "Built-in Audio"),
                                           device("usb", "USB Microphone")};
    EXPECT_EQ(microphoneChoices(devices, std::string("Built-in Audio")),
              (std::vector<MicrophoneChoice>{{"default", "System Default (Built-in Audio)"},
                                             {"built-in", "Built-in Audio"},
                                             {"usb", "USB Microphone"}}));
    EXPECT_EQ(microphoneChoices({}, std::nullopt),
              (std::vector<MicrophoneChoice>{{"default", "System Default"}}));
}

TEST(MicrophoneChoiceTest, SelectionFallsBackToTheDefaultWhenTheDeviceIsGone) {
    const auto choices = microphoneChoices({device("usb", "USB Microphone")}, std::nullopt);
    EXPECT_EQ(selectedMicrophoneIndex(choices, "usb"), 1);
    EXPECT_EQ(selectedMicrophoneIndex(choices, "default"), 0);
    EXPECT_EQ(selectedMicrophoneIndex(choices, "unplugged"), 0);
}

TEST(MicrophoneChoiceTest, MetersTheChosenDeviceElseTheDefaultElseTheFirst) {
    const CaptureDeviceInfo builtIn{"built-in", "Built-in Audio"};
    // The system may pad a UID; the stored choice is the trimmed one.
    const CaptureDeviceInfo usb{" usb\n", "USB Microphone"};
    const std::vector<CaptureDeviceInfo> devices{builtIn, usb};
    struct Case {
        const char* name;
        std::string selected;
        std::optional<CaptureDeviceInfo> systemDefault;
        std::optional<CaptureDeviceInfo> expected;
    };
    const Case cases[] = {
        {"chosen device", "usb", builtIn, usb},
        {"default", "default", usb, usb},
        {"chosen device gone", "unplugged", usb, usb},
        {"no system default", "default", std::nullopt, builtIn},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captureDeviceForChoice(c.selected, devices, c.systemDefault), c.expected) << c.name;
    EXPECT_EQ(captureDeviceForChoice("default", {}, std::nullopt), std::nullopt);
}

} // namespace
} // namespace talvora
