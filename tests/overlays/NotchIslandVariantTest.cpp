#include "overlays/NotchIslandVariant.h"

#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvora {
namespace {

TEST(NotchIslandVariantTest, OnlyTheExactStoredNamesChooseAVariant) {
    SettingsStore defaults;
    EXPECT_EQ(currentNotchIslandVariant(defaults), NotchIslandVariant::Island) << "absent";
    const std::vector<std::pair<std::string, NotchIslandVariant>> cases = {
        {"minimalist", NotchIslandVariant::Minimalist},
        {"dropdownPill", NotchIslandVariant::DropdownPill},
        {"island", NotchIslandVariant::Island},
        {"Minimalist", NotchIslandVariant::Island},
        {"dropdownpill", NotchIslandVariant::Island},
        {"minimalist ", NotchIslandVariant::Island},
        {"", NotchIslandVariant::Island},
        {"compact", NotchIslandVariant::Island},
    };
    for (const auto& [stored, expected] : cases) {
        defaults.set(kNotchStyleStorageKey, stored);
        EXPECT_EQ(currentNotchIslandVariant(defaults), expected) << '"' << stored << '"';
    }
    defaults.set(kNotchStyleStorageKey, true);
    EXPECT_EQ(currentNotchIslandVariant(defaults), NotchIslandVariant::Island) << "not text";
}

} // namespace
} // namespace talvora
