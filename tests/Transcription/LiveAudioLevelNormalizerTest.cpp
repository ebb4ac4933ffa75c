#include "Transcription/LiveAudioLevelNormalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace talvora {
namespace {

float rmsForDB(float db) { return std::pow(10.0f, db / 20.0f); }

struct StepCase {
    const char* name;
    LiveAudioLevelNormalizer start;
    std::vector<float> rmsSteps;
    float level; // returned by the last step
    float floor;
    float ceiling;
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class LiveAudioLevelNormalizerStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(LiveAudioLevelNormalizerStepTest, ProducesTheLevelAndState) {
    const auto& c = GetParam();
    LiveAudioLevelNormalizer meter = c.start;
    float level = -1;
    for (float rms : c.rmsSteps) level = meter.normalizedLevel(rms);
    EXPECT_NEAR(level, c.level, 0.0015);
    EXPECT_NEAR(meter.displayLevel, level, 1e-7);
    EXPECT_NEAR(meter.noiseFloorDB, c.floor, 0.005);
    EXPECT_NEAR(meter.peakCeilingDB, c.ceiling, 0.005);
}

const LiveAudioLevelNormalizer kStart{};

INSTANTIATE_TEST_SUITE_P(
    Steps, LiveAudioLevelNormalizerStepTest,
    ::testing::Values(
        // Digital silence: the floor falls 12% of the way toward -100 dB, the ceiling releases toward
        // floor + 18, and nothing shows.
        StepCase{"silence", kStart, {0.0f}, 0.0f, -60.4f, -37.216f},
        // -20 dB: the ceiling attacks 55% of the way, the level rises 45% of the way to ~0.99.
        StepCase{"speechOnce", kStart, {0.1f}, 0.446f, -55.0f, -27.65f},
        StepCase{"speechTwice", kStart, {0.1f, 0.1f}, 0.643f, -55.0f, -23.4425f},
        // About -54 dB lies within 3 dB of the floor and maps below 0.06: gated to 0.
        StepCase{"nearFloorGated", kStart, {0.002f}, 0.0f, -55.0f, -37.0f},
        // Just over 3 dB above the floor maps to about 0.119 here, so it is lifted to the 0.12 minimum,
        // and the display moves 45% of the way there.
        StepCase{"justAboveGateShowsMinimum", kStart, {rmsForDB(-51.9f)}, 0.054f, -55.0f, -37.0f},
        // A wide span (quiet floor, loud ceiling) maps a level just inside the gate below 0.06: gated.
        StepCase{"wideSpanGateWins",
                 LiveAudioLevelNormalizer{-80.0f, -20.0f, 0.0f},
                 {rmsForDB(-77.5f)},
                 0.0f,
                 -79.95f,
                 -20.0f - (-20.0f - (-61.95f)) * 0.04f},
        // Just above the gate with a wide span: below 0.12 before the minimum, shown at 0.12.
        StepCase{"wideSpanMinimum",
                 LiveAudioLevelNormalizer{-80.0f, -20.0f, 0.0f},
                 {rmsForDB(-74.0f)},
                 0.054f,
                 -80.0f,
                 -20.0f - (-20.0f - (-62.0f)) * 0.04f}));

TEST(LiveAudioLevelNormalizerTest, AFallingInputLowersTheMeterByTwelvePercentPerStep) {
    LiveAudioLevelNormalizer meter;
    for (int i = 0; i < 5; ++i) meter.normalizedLevel(0.3f);
    float previous = meter.displayLevel;
    ASSERT_GT(previous, 0.5f);
    for (int i = 0; i < 5; ++i) {
        float level = meter.normalizedLevel(0.0f);
        EXPECT_NEAR(level, previous * 0.88f, 1e-5) << "step " << i;
        previous = level;
    }
}

TEST(LiveAudioLevelNormalizerTest, StaysWithinZeroAndOneForAnyInput) {
    LiveAudioLevelNormalizer meter;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> db(-140.0f, 20.0f);
    std::vector<float> inputs = {0.0f,
                                 1.0f,
                                 10.0f,
                                 1e6f,
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 -1.0f,
                                 1e-30f};
    for (int i = 0; i < 2000; ++i) inputs.push_back(rmsForDB(db(random)));
    for (float rms : inputs) {
        float level = meter.normalizedLevel(rms);
        ASSERT_GE(level, 0.0f) << rms;
        ASSERT_LE(level, 1.0f) << rms;
        ASSERT_FALSE(std::isnan(meter.noiseFloorDB));
        ASSERT_FALSE(std::isnan(meter.peakCeilingDB));
        // The ceiling never comes within 18 dB of the floor.
        ASSERT_GE(meter.peakCeilingDB - meter.noiseFloorDB, 18.0f - 1e-3f) << rms;
    }
}

} // namespace
} // namespace talvora
