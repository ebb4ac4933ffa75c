#include "overlays/OverlayMotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvora {
namespace {

TEST(OverlayMotionTest, ASpringStepIsExactWhateverTheFrameRate) {
    for (const Spring spring : {Spring{0.3, 1.0}, Spring{0.2, 0.88}, Spring{0.25, 1.6}}) {
        SCOPED_TRACE(spring.dampingFraction);
        Spring::Motion once = spring.step({1, 0}, 0.2, 0.1);
        Spring::Motion inSteps{1, 0};
        for (int i = 0; i < 5; ++i) inSteps = spring.step(inSteps, 0.2, 0.02);
        EXPECT_NEAR(once.value, inSteps.value, 1e-9);
        EXPECT_NEAR(once.velocity, inSteps.velocity, 1e-9);
    }
}

TEST(OverlayMotionTest, CriticalDampingNeverOvershootsAndALittleLessDoes) {
    auto lowest = [](Spring spring) {
        Spring::Motion m{1, 0};
        double low = 1;
        for (int i = 0; i < 400; ++i) {
            m = spring.step(m, 0, 0.005);
            low = std::min(low, m.value);
        }
        return std::pair{low, m.value};
    };
    const auto [critical, criticalEnd] = lowest(OverlayMotion::phase);
    EXPECT_GE(critical, 0);
    EXPECT_NEAR(criticalEnd, 0, 1e-3) << "settled after 2 s";
    const auto [bouncy, bouncyEnd] = lowest(Spring{0.18, 0.88});
    EXPECT_LT(bouncy, 0) << "a damping fraction below 1 overshoots the target";
    EXPECT_GT(bouncy, -0.01) << "but barely";
    EXPECT_NEAR(bouncyEnd, 0, 1e-3);
}

TEST(OverlayMotionTest, StepsThatCannotMoveLeaveTheMotionAlone) {
    const Spring::Motion from{0.4, 2};
    EXPECT_EQ(OverlayMotion::phase.step(from, 1, 0).value, 0.4);
    EXPECT_EQ(OverlayMotion::phase.step(from, 1, -1).value, 0.4);
    EXPECT_EQ(OverlayMotion::phase.step(from, 1, std::nan("")).value, 0.4);
    EXPECT_EQ((Spring{0, 1}.step(from, 1, 0.1).value), 1) << "a spring without response jumps";
}

TEST(OverlayMotionTest, SettlingTakesAboutTheResponseTime) {
    EXPECT_NEAR(OverlayMotion::phase.settlingSeconds(), 0.3, 0.05);
    EXPECT_NEAR(OverlayMotion::reveal.settlingSeconds(), 0.24, 0.06);
}

TEST(OverlayMotionTest, TimingCurvesRunFromZeroToOne) {
    for (auto curve : {&OverlayMotion::easeInOut, &OverlayMotion::easeOut}) {
        EXPECT_DOUBLE_EQ(curve(-1), 0);
        EXPECT_NEAR(curve(0), 0, 1e-9);
        EXPECT_NEAR(curve(1), 1, 1e-9);
        EXPECT_DOUBLE_EQ(curve(2), curve(1));
        double previous = 0;
        for (double p = 0.05; p <= 1; p += 0.05) {
            EXPECT_GT(curve(p), previous);
            previous = curve(p);
        }
    }
    EXPECT_NEAR(OverlayMotion::easeInOut(0.5), 0.5, 1e-6) << "symmetric";
    EXPECT_LT(OverlayMotion::easeInOut(0.2), 0.2) << "slow at the start";
    EXPECT_GT(OverlayMotion::easeOut(0.2), 0.2) << "fast at the start";
}

} // namespace
} // namespace talvora
