#include "ui/settings/MicrophoneOptionRows.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

AudioDevice device(const char* uid, const char* name) { return AudioDevice{uid, uid, name, 0}; }

TEST(MicrophoneOptionRowsTest, SystemDefaultFirstThenEveryDeviceWithOneSelection) {
    const std::vector<AudioDevice> devices{device("usb-1", "USB Microphone"), device("hdmi", "Headset")};
    struct Case {
        const char* name;
        std::string selected;
        std::vector<AudioDevice> devices;
        std::string effective;
        std::vector<MicrophoneOptionRow> rows;
    };
    const Case cases[] = {
        {"no devices, default",
         "default",
         {},
         "Built-in Audio",
         {{"default", "System Default", "Built-in Audio", true}}},
        {"no devices, empty choice reads as default",
         "",
         {},
         "",
         {{"default", "System Default", std::nullopt, true}}},
        {"default chosen shows the device it resolves to",
         "default",
         devices,
         "Built-in Audio",
         {{"default", "System Default", "Built-in Audio", true},
          {"usb-1", "USB Microphone", std::nullopt, false},
          {"hdmi", "Headset", std::nullopt, false}}},
        {"a device chosen: no detail beside the default",
         "hdmi",
         devices,
         "Headset",
         {{"default", "System Default", std::nullopt, false},
          {"usb-1", "USB Microphone", std::nullopt, false},
          {"hdmi", "Headset", std::nullopt, true}}},
        {"a device that is not connected: nothing selected",
         "gone",
         devices,
         "Built-in Audio",
         {{"default", "System Default", std::nullopt, false},
          {"usb-1", "USB Microphone", std::nullopt, false},
          {"hdmi", "Headset", std::nullopt, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(microphoneOptionRows(c.selected, c.devices, c.effective), c.rows);
    }
}

TEST(MicrophoneOptionRowsTest, WarningNamesTheMicrophoneUsedInstead) {
    EXPECT_EQ(unavailableMicrophoneWarning("Built-in Audio"),
              "Your chosen microphone isn't connected. Recording uses Built-in Audio until it's back.");
}

} // namespace
} // namespace talvora
