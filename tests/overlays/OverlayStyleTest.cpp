#include "overlays/OverlayStyle.h"

#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <optional>

namespace talvora {
namespace {

TEST(OverlayStyleTest, OnlyTheExactNamesChooseTheIslandOrNoOverlay) {
    struct Case {
        const char* name;
        std::optional<Value> stored;
        OverlayStyle expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, OverlayStyle::Pill},
        {"notch", Value("notch"), OverlayStyle::Notch},
        {"menu bar only", Value("menu_bar_only"), OverlayStyle::MenuBarOnly},
        {"pill", Value("pill"), OverlayStyle::Pill},
        {"empty", Value(""), OverlayStyle::Pill},
        {"other letter case", Value("Notch"), OverlayStyle::Pill},
        {"upper case", Value("MENU_BAR_ONLY"), OverlayStyle::Pill},
        {"trailing blank", Value("notch "), OverlayStyle::Pill},
        {"the words of the menu instead of the name", Value("menuBarOnly"), OverlayStyle::Pill},
        {"not a text", Value(1), OverlayStyle::Pill},
        {"a flag", Value(true), OverlayStyle::Pill},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore defaults;
        if (c.stored) defaults.set(kOverlayStyleStorageKey, *c.stored);
        EXPECT_EQ(currentOverlayStyle(defaults), c.expected);
    }
}

TEST(OverlayStyleTest, EveryReadSeesTheCurrentValue) {
    SettingsStore defaults;
    defaults.set(kOverlayStyleStorageKey, "notch");
    EXPECT_EQ(currentOverlayStyle(defaults), OverlayStyle::Notch);
    defaults.set(kOverlayStyleStorageKey, "menu_bar_only");
    EXPECT_EQ(currentOverlayStyle(defaults), OverlayStyle::MenuBarOnly);
    defaults.remove(kOverlayStyleStorageKey);
    EXPECT_EQ(currentOverlayStyle(defaults), OverlayStyle::Pill);
}

TEST(OverlayStyleTest, StoredNamesRoundTrip) {
    for (OverlayStyle style : {OverlayStyle::Notch, OverlayStyle::Pill, OverlayStyle::MenuBarOnly})
        EXPECT_EQ(overlayStyleFromRaw(rawValue(style)), style);
    EXPECT_EQ(rawValue(OverlayStyle::MenuBarOnly), "menu_bar_only");
}

} // namespace
} // namespace talvora
