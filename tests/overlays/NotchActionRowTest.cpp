#include "overlays/NotchActionRow.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(NotchActionRowTest, KeyCapOnlyForAHint) {
    NotchActionRow row{NotchQuickAction::MeetingRecording, std::nullopt};
    EXPECT_EQ(row.symbol(), "record.circle");
    EXPECT_EQ(row.titleText(), "Start / Stop Meeting");
    EXPECT_FALSE(row.showsKeycap());
    row.hint = "";
    EXPECT_FALSE(row.showsKeycap());
    row.hint = "⌃⌥M";
    EXPECT_TRUE(row.showsKeycap());
    EXPECT_EQ(row.keycapText(), "⌃⌥M");
}

} // namespace
} // namespace talvora
