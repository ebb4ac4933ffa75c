#include "overlays/NotchColor.h"

#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

TEST(NotchColorTest, OnlyTheExactStoredNamesChooseAColour) {
    SettingsStore defaults;
    EXPECT_EQ(currentNotchColor(defaults), NotchColor::Green);
    for (NotchColor color : kAllNotchColors) {
        defaults.set(kNotchColorStorageKey, std::string(rawValue(color)));
        EXPECT_EQ(currentNotchColor(defaults), color);
    }
    for (const char* other : {"", "Blue", "TEAL", "red"}) {
        defaults.set(kNotchColorStorageKey, std::string(other));
        EXPECT_EQ(currentNotchColor(defaults), NotchColor::Green) << '"' << other << '"';
    }
    EXPECT_EQ(rgb(NotchColor::Green), (RgbColor{0.30, 0.82, 0.46}));
    EXPECT_EQ(rgb(NotchColor::White), (RgbColor{0.94, 0.95, 0.97}));
}

} // namespace
} // namespace talvora
