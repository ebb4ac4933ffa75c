#include "overlays/NotchIslandText.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(NotchIslandTextTest, VersionElapsedAndPhaseLabels) {
    // A lower-case "v" in front, exactly once; an upper-case V is not one.
    EXPECT_EQ(NotchIslandText::versionText("2.4.1"), "v2.4.1");
    EXPECT_EQ(NotchIslandText::versionText("v2.4.1"), "v2.4.1");
    EXPECT_EQ(NotchIslandText::versionText("V2.4.1"), "vV2.4.1");
    EXPECT_EQ(NotchIslandText::versionText(""), "v");

    EXPECT_EQ(NotchIslandText::elapsedLabel(""), "0:00");
    EXPECT_EQ(NotchIslandText::elapsedLabel("1:05"), "1:05");

    EXPECT_EQ(NotchIslandText::phaseLabel(NotchIslandPhase::transcribing()), "Transcribing");
    EXPECT_EQ(NotchIslandText::phaseLabel(NotchIslandPhase::cleaningUp()), "Cleaning up");
    EXPECT_EQ(NotchIslandText::phaseLabel(NotchIslandPhase::dictating()), "");
    EXPECT_EQ(NotchIslandText::sectionCaption("Quick actions"), "QUICK ACTIONS");
}

} // namespace
} // namespace talvora
