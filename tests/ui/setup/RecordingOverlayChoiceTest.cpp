#include "ui/setup/RecordingOverlayChoice.h"

#include "foundation/SettingsStore.h"
#include "overlays/NotchIslandVariant.h"
#include "overlays/OverlayStyle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvora {
namespace {

using Choice = RecordingOverlayChoice;

// What is stored under the four keys; nullopt: absent.
struct StoredKeys {
    std::optional<Value> overlayStyle, notchStyle, notchEnabled, compactOverlay;
};

void store(SettingsStore& defaults, const StoredKeys& keys) {
    const auto put = [&](const char* key, const std::optional<Value>& value) {
        if (value) defaults.set(key, *value);
    };
    put(kOverlayStyleStorageKey, keys.overlayStyle);
    put(kNotchStyleStorageKey, keys.notchStyle);
    put(kLegacyNotchEnabledKey, keys.notchEnabled);
    put(kLegacyCompactOverlayKey, keys.compactOverlay);
}

struct ReadCase {
    const char* name;
    StoredKeys keys;
    Choice expected;
};

TEST(RecordingOverlayChoiceTest, ReadsTheChoiceFromTheStoredKeys) {
    const ReadCase cases[] = {
        {"nothing stored", {}, Choice::FloatingPill},
        {"pill", {"pill"}, Choice::FloatingPill},
        {"menu bar only", {"menu_bar_only"}, Choice::MenuBarOnly},
        {"unknown style", {"bubble"}, Choice::FloatingPill},
        {"style in other letter case", {"Notch", "minimalist"}, Choice::FloatingPill},
        {"style not text", {Value(true)}, Choice::FloatingPill},
        {"pill ignores the older keys", {"pill", std::nullopt, false, true}, Choice::FloatingPill},
        {"notch, minimalist", {"notch", "minimalist"}, Choice::MinimalistNotch},
        {"notch, drop-down pill", {"notch", "dropdownPill"}, Choice::DropdownPill},
        {"notch, island", {"notch", "island"}, Choice::NotchIsland},
        {"notch, unknown variant", {"notch", "huge"}, Choice::NotchIsland},
        {"notch, variant wins over older keys", {"notch", "dropdownPill", false, true}, Choice::DropdownPill},
        {"notch, nothing else", {"notch"}, Choice::NotchIsland},
        {"notch, older off and not compact", {"notch", std::nullopt, false, false}, Choice::DropdownPill},
        {"notch, older off and compact", {"notch", std::nullopt, false, true}, Choice::MinimalistNotch},
        {"notch, older off, compact absent", {"notch", std::nullopt, false}, Choice::MinimalistNotch},
        {"notch, older off, compact not a Boolean",
         {"notch", std::nullopt, false, "no"},
         Choice::MinimalistNotch},
        {"notch, older on", {"notch", std::nullopt, true, false}, Choice::NotchIsland},
        {"notch, older switch not a Boolean", {"notch", std::nullopt, "off", false}, Choice::NotchIsland},
        {"notch, compact without the switch",
         {"notch", std::nullopt, std::nullopt, false},
         Choice::NotchIsland},
        {"notch, variant not text falls back to older keys",
         {"notch", Value(3), false, false},
         Choice::DropdownPill},
    };
    for (const auto& c : cases) {
        SettingsStore defaults;
        store(defaults, c.keys);
        EXPECT_EQ(currentRecordingOverlayChoice(defaults), c.expected) << c.name;
    }
}

TEST(RecordingOverlayChoiceTest, ApplyingWritesTheCurrentKeysRemovesTheOlderOnesAndRefreshes) {
    struct WriteCase {
        Choice choice;
        const char* style;
        const char* variant; // what notch_style holds afterwards, starting from "island"
    };
    const WriteCase cases[] = {
        {Choice::MinimalistNotch, "notch", "minimalist"}, {Choice::DropdownPill, "notch", "dropdownPill"},
        {Choice::NotchIsland, "notch", "island"},         {Choice::FloatingPill, "pill", "island"},
        {Choice::MenuBarOnly, "menu_bar_only", "island"},
    };
    for (const auto& c : cases) {
        SettingsStore defaults;
        store(defaults, {"notch", "island", false, true});
        int refreshes = 0;
        applyRecordingOverlayChoice(c.choice, defaults, [&] {
            // The island reads the new keys when it is told to refresh.
            EXPECT_EQ(defaults.stringValue(kOverlayStyleStorageKey), c.style);
            ++refreshes;
        });
        EXPECT_EQ(defaults.stringValue(kOverlayStyleStorageKey), c.style) << rawValue(c.choice);
        EXPECT_EQ(defaults.stringValue(kNotchStyleStorageKey), c.variant) << rawValue(c.choice);
        EXPECT_FALSE(defaults.contains(kLegacyNotchEnabledKey)) << rawValue(c.choice);
        EXPECT_FALSE(defaults.contains(kLegacyCompactOverlayKey)) << rawValue(c.choice);
        EXPECT_EQ(refreshes, 1) << rawValue(c.choice);
        // Reading back yields the choice just written.
        EXPECT_EQ(currentRecordingOverlayChoice(defaults), c.choice) << rawValue(c.choice);
    }
}

TEST(RecordingOverlayChoiceTest, SwitchingToThePillKeepsTheLastIslandVariant) {
    SettingsStore defaults;
    applyRecordingOverlayChoice(Choice::MinimalistNotch, defaults, nullptr);
    EXPECT_EQ(defaults.stringValue(kOverlayStyleStorageKey), "notch");
    EXPECT_EQ(defaults.stringValue(kNotchStyleStorageKey), "minimalist");
    applyRecordingOverlayChoice(Choice::FloatingPill, defaults, nullptr);
    EXPECT_EQ(defaults.stringValue(kOverlayStyleStorageKey), "pill");
    EXPECT_EQ(defaults.stringValue(kNotchStyleStorageKey), "minimalist");
    EXPECT_EQ(currentNotchIslandVariant(defaults), NotchIslandVariant::Minimalist);
}

TEST(RecordingOverlayChoiceTest, ApplyingTheCurrentChoiceAgainStillRefreshes) {
    SettingsStore defaults;
    store(defaults, {"notch", "dropdownPill"});
    int refreshes = 0;
    applyRecordingOverlayChoice(Choice::DropdownPill, defaults, [&] { ++refreshes; });
    applyRecordingOverlayChoice(Choice::DropdownPill, defaults, [&] { ++refreshes; });
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(defaults.snapshot().size(), 2u);
}

TEST(RecordingOverlayChoiceTest, RawValuesRoundTripInDisplayOrder) {
    const char* expected[] = {"minimalistNotch", "dropdownPill", "notchIsland", "floatingPill",
                              "menuBarOnly"};
    for (size_t i = 0; i < kAllRecordingOverlayChoices.size(); ++i) {
        EXPECT_EQ(rawValue(kAllRecordingOverlayChoices[i]), expected[i]);
        EXPECT_EQ(recordingOverlayChoiceFromRaw(expected[i]), kAllRecordingOverlayChoices[i]);
    }
    EXPECT_EQ(recordingOverlayChoiceFromRaw("FloatingPill"), std::nullopt);
}

} // namespace
} // namespace talvora
