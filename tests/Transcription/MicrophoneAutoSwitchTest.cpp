#include "Transcription/MicrophoneAutoSwitch.h"

#include <gtest/gtest.h>

#include <ostream>

namespace talvora {
namespace {

MicrophoneCandidate pluggable(const std::string& uid) { return {uid, uid + " name", true}; }
MicrophoneCandidate fixed(const std::string& uid) { return {uid, uid + " name", false}; }

struct AdoptCase {
    const char* name;
    std::set<std::string> previous;
    std::vector<MicrophoneCandidate> current;
    std::string selection;
    bool enabled;
    std::optional<std::string> adopted;
};
void PrintTo(const AdoptCase& c, std::ostream* os) { *os << c.name; }

class MicrophoneAutoSwitchTest : public ::testing::TestWithParam<AdoptCase> {};

TEST_P(MicrophoneAutoSwitchTest, DecidesWhichDeviceToAdopt) {
    const auto& c = GetParam();
    auto decision = MicrophoneAutoSwitch::deviceToAdopt(c.previous, c.current, c.selection, c.enabled);
    if (!c.adopted) {
        EXPECT_FALSE(decision) << decision->uid;
    } else {
        ASSERT_TRUE(decision);
        EXPECT_EQ(*decision, pluggable(*c.adopted));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, MicrophoneAutoSwitchTest,
    ::testing::Values(
        AdoptCase{
            "switchedOff", {"built-in"}, {pluggable("built-in"), pluggable("usb")}, "default", false, {}},
        // The first listing after launch never adopts what is already there.
        AdoptCase{"firstListing", {}, {pluggable("built-in"), pluggable("usb")}, "default", true, {}},
        AdoptCase{"alreadyPresent",
                  {"built-in", "usb"},
                  {pluggable("built-in"), pluggable("usb")},
                  "built-in",
                  true,
                  {}},
        AdoptCase{"newcomerReplacesDefault",
                  {"built-in"},
                  {pluggable("built-in"), pluggable("usb")},
                  "default",
                  true,
                  "usb"},
        AdoptCase{"newcomerReplacesOtherSelection",
                  {"built-in"},
                  {pluggable("built-in"), pluggable("usb")},
                  "built-in",
                  true,
                  "usb"},
        // Two newcomers: the later one in the (name-sorted) list wins.
        AdoptCase{"twoNewcomersLastWins",
                  {"built-in"},
                  {pluggable("a-headset"), pluggable("built-in"), pluggable("z-usb")},
                  "default",
                  true,
                  "z-usb"},
        // A fixed newcomer after a pluggable one does not hide it.
        AdoptCase{"fixedNewcomerSkipped",
                  {"built-in"},
                  {pluggable("headset"), fixed("virtual")},
                  "default",
                  true,
                  "headset"},
        AdoptCase{
            "onlyFixedNewcomer", {"built-in"}, {pluggable("built-in"), fixed("hdmi")}, "default", true, {}},
        // The user had chosen it before it was unplugged: nothing to do.
        AdoptCase{
            "newcomerIsSelection", {"built-in"}, {pluggable("built-in"), pluggable("usb")}, "usb", true, {}},
        // A disconnection alone never switches.
        AdoptCase{"disconnectionOnly", {"built-in", "usb"}, {pluggable("built-in")}, "usb", true, {}}));

TEST(MicrophoneAutoSwitchTransportTest, OnlyDisplayNetworkAggregateAndVirtualDevicesAreNotPluggable) {
    using namespace AudioTransportType;
    for (auto type : {kAirPlay, kDisplayPort, kAggregate, kHDMI, kVirtual})
        EXPECT_FALSE(MicrophoneAutoSwitch::isPluggable(type)) << type;
    for (auto type : {kUnknown, kBuiltIn, kUSB, kBluetooth, kBluetoothLE, kPCI, kFireWire, kThunderbolt})
        EXPECT_TRUE(MicrophoneAutoSwitch::isPluggable(type)) << type;
    EXPECT_EQ(kVirtual, 0x76697274u); // 'virt'
    EXPECT_EQ(kUSB, 0x75736220u);     // 'usb '
}

TEST(MicrophoneAutoSwitchTransportTest, CandidatesFollowTheDeviceList) {
    using namespace AudioTransportType;
    std::vector<AudioDevice> devices = {
        {"a", "a", "Alpha", kUSB}, {"m", "m", "Monitor", kVirtual}, {"z", "z", "Zed", 0}};
    EXPECT_EQ(MicrophoneAutoSwitch::candidates(devices),
              (std::vector<MicrophoneCandidate>{
                  {"a", "Alpha", true}, {"m", "Monitor", false}, {"z", "Zed", true}}));
}

} // namespace
} // namespace talvora
