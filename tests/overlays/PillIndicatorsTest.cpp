#include "overlays/PillIndicators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvora {
namespace {

// Frame times over a few seconds of a realistic date (the numbers are large: precision matters).
template <class F> void forFrames(F f) {
    for (double t = 7.3e8; t < 7.3e8 + 3; t += 1.0 / 30) f(t);
}

TEST(PillIndicatorsTest, WithoutATimeTheBarsShowTheWeightedLevel) {
    struct Case {
        const char* name;
        double level;
        double centre, outer;
    };
    const Case cases[] = {
        {"half", 0.5, 0.5, 0.175},
        {"above 1: the centre saturates, the outer bars follow", 2, 1, 0.7},
        {"silence", 0, 0, 0},
        {"negative", -0.4, 0, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PillWaveform::barAmplitude(4, c.level, std::nullopt), c.centre, 1e-12);
        EXPECT_NEAR(PillWaveform::barAmplitude(0, c.level, std::nullopt), c.outer, 1e-12);
        EXPECT_NEAR(PillWaveform::barAmplitude(8, c.level, std::nullopt), c.outer, 1e-12);
    }
}

TEST(PillIndicatorsTest, TheRippleKeepsSilenceFaintAndALoudCentreHigh) {
    double silentLow = 1, silentHigh = 0, loudLow = 1;
    forFrames([&](double t) {
        for (int i = 0; i < PillWaveform::barCount; ++i) {
            const double silent = PillWaveform::barAmplitude(i, 0, t);
            silentLow = std::min(silentLow, silent);
            silentHigh = std::max(silentHigh, silent);
        }
        loudLow = std::min(loudLow, PillWaveform::barAmplitude(4, 1, t));
        EXPECT_LE(PillWaveform::barAmplitude(4, 1, t), 1);
    });
    EXPECT_GE(silentLow, 0.04);
    EXPECT_LE(silentHigh, 0.04 + 0.28 * 0.28 + 1e-12);
    EXPECT_GT(silentHigh - silentLow, 0.05) << "silence still moves";
    EXPECT_GE(loudLow, 0.74);
}

TEST(PillIndicatorsTest, BarsAre2To12PointsInARow42AndAHalfWide) {
    EXPECT_EQ(PillWaveform::barWidth(12), 2.5);
    EXPECT_EQ(PillWaveform::barWidth(19.9), 2.5);
    EXPECT_EQ(PillWaveform::barWidth(20), 3);
    EXPECT_EQ(PillWaveform::rowWidth(12), 42.5);
    EXPECT_EQ(PillWaveform::barHeight(0, 12), 2);
    EXPECT_EQ(PillWaveform::barHeight(1, 12), 12);
    // The centre reacts first and fastest.
    EXPECT_DOUBLE_EQ(PillWaveform::levelSpring(4).response, 0.18);
    EXPECT_DOUBLE_EQ(PillWaveform::levelSpring(0).response, 0.24);
    EXPECT_DOUBLE_EQ(PillWaveform::levelSpring(8).dampingFraction, 0.88);
    EXPECT_DOUBLE_EQ(PillWaveform::levelDelay(4), 0);
    EXPECT_DOUBLE_EQ(PillWaveform::levelDelay(1), 0.03);
}

TEST(PillIndicatorsTest, ProcessingBarsFollowEachOtherByAnEleventhOfASecond) {
    using P = CompactProcessingIndicator;
    double lowOpacity = 1, highOpacity = 0;
    forFrames([&](double t) {
        for (int i = 0; i < P::pillCount; ++i) {
            const P::Pill pill = P::pill(i, t);
            lowOpacity = std::min(lowOpacity, pill.opacity);
            highOpacity = std::max(highOpacity, pill.opacity);
            EXPECT_GE(pill.height(), 2);
            EXPECT_LE(pill.height(), 12);
            EXPECT_NEAR(P::pill(i, t + 1.05).opacity, pill.opacity, 1e-6) << "a 1.05 s cycle";
            if (i + 1 < P::pillCount) {
                EXPECT_NEAR(P::pill(i + 1, t + 0.11).opacity, pill.opacity, 1e-6) << "the next bar lags";
            }
        }
    });
    EXPECT_NEAR(lowOpacity, 0.42, 0.01);
    EXPECT_NEAR(highOpacity, 0.94, 0.01);
    // The middle bar stands a little higher than the outer ones at the same point of the wave.
    EXPECT_NEAR(P::pill(2, 10.0).amplitude - P::pill(0, 10.0 - 0.22).amplitude, 0.1, 1e-6);
}

TEST(PillIndicatorsTest, TheSpinnerTakesOverAfterASecondAndTurnsOncePer0_8Seconds) {
    using P = CompactProcessingIndicator;
    struct Case {
        double seconds;
        double bars, spinner, rotation;
    };
    const Case cases[] = {
        {0, 1, 0, 0},     {0.99, 1, 0, 0}, {1.09, 0.5, 0.5, 40.5}, {1.18, 0, 1, 81},
        {1.4, 0, 1, 180}, {1.8, 0, 1, 0},  {61.2, 0, 1, 90},       {-1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const P::Look look = P::look(c.seconds);
        EXPECT_NEAR(look.barsOpacity, c.bars, 1e-6);
        EXPECT_NEAR(look.spinnerOpacity, c.spinner, 1e-6);
        EXPECT_NEAR(std::fmod(look.spinnerRotation, 360), c.rotation, 1e-6);
    }
}

TEST(PillIndicatorsTest, TheBrightDotStepsRightEveryHalfSecondAndWraps) {
    using D = InitializingDots;
    struct Case {
        double seconds;
        int active;
        double first, second, third;
    };
    const Case cases[] = {
        {0, 0, 0.9, 0.25, 0.25},      {0.49, 0, 0.9, 0.25, 0.25},
        {0.7, 1, 0.575, 0.575, 0.25}, // half-way through the 0.4 s change
        {0.95, 1, 0.25, 0.9, 0.25},   {1.45, 2, 0.25, 0.25, 0.9},
        {1.95, 0, 0.9, 0.25, 0.25},   {-3, 0, 0.9, 0.25, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(D::activeDot(c.seconds), c.active);
        EXPECT_NEAR(D::opacity(0, c.seconds), c.first, 1e-6);
        EXPECT_NEAR(D::opacity(1, c.seconds), c.second, 1e-6);
        EXPECT_NEAR(D::opacity(2, c.seconds), c.third, 1e-6);
    }
}

TEST(PillIndicatorsTest, CircleButtonSymbolsAreAtLeast9Points) {
    EXPECT_DOUBLE_EQ(PillCircleButtonMetrics::symbolSize(18), 9);
    EXPECT_NEAR(PillCircleButtonMetrics::symbolSize(22), 9.24, 1e-12);
}

} // namespace
} // namespace talvora
