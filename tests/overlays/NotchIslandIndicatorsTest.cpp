#include "overlays/NotchIslandIndicators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvora {
namespace {

// The smallest and largest height of a bar over one full ripple, sampled finely.
struct Range {
    double low = 1e9, high = -1e9;
};
Range barRange(int index, double level) {
    Range r;
    for (int i = 0; i <= 2000; ++i) {
        const double h = NotchWaveform::barHeight(index, 1000 + i * (2 * M_PI / 6) / 2000, level);
        r.low = std::min(r.low, h);
        r.high = std::max(r.high, h);
    }
    return r;
}

TEST(NotchIslandIndicatorsTest, WaveformLevelIsClampedIntoZeroToOne) {
    EXPECT_EQ(NotchWaveform::level(std::nullopt), 0);
    EXPECT_EQ(NotchWaveform::level(5.0f), 1);
    EXPECT_EQ(NotchWaveform::level(-1.0f), 0);
    EXPECT_EQ(NotchWaveform::level(std::numeric_limits<float>::quiet_NaN()), 1);
    EXPECT_FLOAT_EQ(NotchWaveform::level(0.4f), 0.4f);
}

TEST(NotchIslandIndicatorsTest, WaveformBarsRippleWithinTheirBounds) {
    // Silence: every bar between 2 and 2.875, still moving.
    for (int i = 0; i < NotchWaveform::barCount; ++i) {
        const Range r = barRange(i, 0);
        EXPECT_NEAR(r.low, 2, 1e-6);
        EXPECT_NEAR(r.high, 2.875, 1e-6);
    }
    // Full level: the middle bar between 9.5 and the 12 cap, the outer ones (weight 0.55) lower.
    const Range middle = barRange(2, 1);
    EXPECT_NEAR(middle.low, 9.5, 1e-6);
    EXPECT_NEAR(middle.high, 12, 1e-9);
    const Range outer = barRange(0, 1);
    EXPECT_NEAR(outer.low, 6.125, 1e-6);
    EXPECT_NEAR(outer.high, 6.125 + 10 * 0.9 * 0.25, 1e-6);
    EXPECT_NEAR(barRange(4, 1).high, outer.high, 1e-6);

    // The middle bar sits at the cap for about a third of each cycle.
    int capped = 0;
    const int samples = 6000;
    for (int i = 0; i < samples; ++i)
        if (NotchWaveform::barHeight(2, i * (2 * M_PI / 6) / samples, 1) >= 12 - 1e-12) ++capped;
    EXPECT_NEAR(static_cast<double>(capped) / samples, 1.0 / 3, 0.02);

    // One exact frame: bar 1 at t = 0 and level 0.5: s = 0.425, wave = sin(−0.7).
    const double wave = std::sin(-0.7);
    const double h = (0.425 + 0.35) * ((wave * 0.5 + 0.5) * 0.25) + 0.75 * 0.425;
    EXPECT_DOUBLE_EQ(NotchWaveform::barHeight(1, 0, 0.5), h * 10 + 2);
    // Each bar runs 0.7 rad behind its left neighbour: bar i at t equals bar i+1 at t + 0.7/6 (in silence,
    // where the weights do not matter).
    EXPECT_NEAR(NotchWaveform::barHeight(0, 3, 0), NotchWaveform::barHeight(1, 3 + 0.7 / 6, 0), 1e-12);
}

TEST(NotchIslandIndicatorsTest, TypingDotsShimmerAndRecordingDot) {
    // Dots: opacity 0.35 … 1 and scale 0.7 … 1.1 together; each 0.9 rad behind the one before.
    const NotchTypingDots::Dot peak = NotchTypingDots::dot(0, M_PI / 8); // sin(π/2) = 1
    EXPECT_NEAR(peak.opacity, 1, 1e-12);
    EXPECT_NEAR(peak.scale, 1.1, 1e-12);
    const NotchTypingDots::Dot low = NotchTypingDots::dot(0, -M_PI / 8);
    EXPECT_NEAR(low.opacity, 0.35, 1e-12);
    EXPECT_NEAR(low.scale, 0.7, 1e-12);
    EXPECT_NEAR(NotchTypingDots::dot(2, 5 + 1.8 / 4).opacity, NotchTypingDots::dot(0, 5).opacity, 1e-12);

    // Shimmer: from −22 at the start of each 1.4 s period to +22, then straight back.
    EXPECT_NEAR(NotchShimmer::bandOffset(1.4 * 1000), -22, 1e-6);
    EXPECT_NEAR(NotchShimmer::bandOffset(1.4 * 1000 + 0.7), 0, 1e-6);
    EXPECT_GT(NotchShimmer::bandOffset(1.4 * 1001 - 1e-6), 21.99);
    EXPECT_NEAR(NotchShimmer::bandOffset(1.4 * 1001 + 1e-9), -22, 1e-6);
    // Frame times before the reference date still sweep forwards.
    EXPECT_NEAR(NotchShimmer::phase(-0.35), 0.75, 1e-12);

    // Recording dot: opacity 0.55 … 1.
    EXPECT_NEAR(NotchRecordingDot::opacity(M_PI / 2 / 2.6), 1, 1e-12);
    EXPECT_NEAR(NotchRecordingDot::opacity(-M_PI / 2 / 2.6), 0.55, 1e-12);
}

} // namespace
} // namespace talvora
