#include "Meetings/SystemAudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace talvora {
namespace {

constexpr int kRate = SystemAudioMixer::kSampleRate;

template <class T>
AudioSampleBuffer bufferOf(AudioSampleType type, double rate, std::uint32_t channels,
                           const std::vector<T>& samples, bool interleaved = true) {
    AudioSampleBuffer buffer;
    buffer.format = AudioStreamFormat{type, rate, channels, interleaved, {}};
    buffer.frameCount = static_cast<std::uint32_t>(samples.size() / channels);
    buffer.data.resize(samples.size() * sizeof(T));
    if (!samples.empty()) std::memcpy(buffer.data.data(), samples.data(), buffer.data.size());
    return buffer;
}

// `frames` frames of one value, 16 kHz mono float.
AudioSampleBuffer constant(float value, std::size_t frames) {
    return bufferOf(AudioSampleType::Float32, kRate, 1, std::vector<float>(frames, value));
}

// Collects what the mixer hands out.
struct Collected {
    std::vector<float> samples;
    SystemAudioMixer::Output output() {
        return [this](std::span<const float> mixed) {
            samples.insert(samples.end(), mixed.begin(), mixed.end());
        };
    }
    // The mean over [from, to) frames.
    double mean(std::size_t from, std::size_t to) const {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += samples.at(i);
        return sum / static_cast<double>(to - from);
    }
};

TEST(SystemAudioMixerTest, LaysEachBufferWhereItPlayedAndSumsWhatOverlaps) {
    Collected out;
    SystemAudioMixer mixer(out.output());
    // Stream 1 plays 0.25 over frames [1600, 3200); stream 2 plays 0.5 over [2400, 4000).
    EXPECT_EQ(mixer.add(1, constant(0.25f, 1600), 1600), SystemAudioMixer::AddOutcome::Placed);
    EXPECT_EQ(mixer.add(2, constant(0.5f, 1600), 2400), SystemAudioMixer::AddOutcome::Placed);
    mixer.mixUntil(4800);
    ASSERT_EQ(out.samples.size(), 4800u);
    EXPECT_EQ(out.mean(0, 1600), 0.0);
    EXPECT_FLOAT_EQ(out.mean(1600, 2400), 0.25);
    EXPECT_FLOAT_EQ(out.mean(2400, 3200), 0.75);
    EXPECT_FLOAT_EQ(out.mean(3200, 4000), 0.5);
    EXPECT_EQ(out.mean(4000, 4800), 0.0);
    EXPECT_EQ(mixer.mixedFrames(), 4800);
    // Mixing up to a point already out adds nothing.
    mixer.mixUntil(100);
    EXPECT_EQ(out.samples.size(), 4800u);
}

TEST(SystemAudioMixerTest, JitteryOrEarlyDeliveryStaysSeamlessAndAPauseIsPlacedByItsArrival) {
    Collected out;
    SystemAudioMixer mixer(out.output());
    // 50 buffers of 320 frames, each arriving up to 40 ms early or late: played back to back.
    const int jitter[] = {0, 640, -320, 160, -640, 0, 320};
    std::int64_t played = 1000;
    for (int i = 0; i < 50; ++i) {
        mixer.add(1, constant(0.5f, 320), played + jitter[i % 7]);
        played += 320;
    }
    const std::int64_t end = played;
    // After 2 s of silence the stream plays again: it lands where it arrived, not where it left off.
    const std::int64_t resumed = end + 2 * kRate;
    mixer.add(1, constant(0.5f, 320), resumed);
    // A device with a long buffer renders two seconds at once: they follow one another from the arrival.
    const std::int64_t burst = end + kRate;
    for (int i = 0; i < 100; ++i) mixer.add(2, constant(0.25f, 320), burst);
    mixer.mixUntil(end + 4 * kRate);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.samples.size()); ++i) {
        float expected = 0;
        if ((i >= 1000 && i < end) || (i >= resumed && i < resumed + 320)) expected += 0.5f;
        if (i >= burst && i < burst + 2 * kRate) expected += 0.25f;
        ASSERT_FLOAT_EQ(out.samples[static_cast<std::size_t>(i)], expected) << "frame " << i;
    }
}

// Buffers the stream timed lie where they were heard, however they arrive: a stall's worth handed over at
// once stays seamless, a gap the stream itself had stays silent, and a few frames of rounding between
// buffers do not tear the stream apart.
TEST(SystemAudioMixerTest, HeardBuffersLieWhereTheyWereHeard) {
    using Timing = SystemAudioMixer::Timing;
    Collected out;
    SystemAudioMixer mixer(out.output());
    std::int64_t heard = 1600;
    for (int i = 0; i < 100; ++i, heard += 320) // two seconds, as if all of it came late at once
        ASSERT_EQ(mixer.add(1, constant(0.5f, 320), heard, Timing::heard),
                  SystemAudioMixer::AddOutcome::Placed);
    const std::int64_t gap = heard + kRate / 2; // the stream heard nothing for half a second
    mixer.add(1, constant(0.25f, 320), gap, Timing::heard);
    mixer.add(1, constant(0.25f, 320), gap + 320 + 3, Timing::heard); // rounding: continues seamlessly
    // Another stream placed by its arrival still smooths its jitter as before.
    mixer.add(2, constant(0.125f, 320), 800);
    mixer.add(2, constant(0.125f, 320), 800 + 320 + 1000);
    mixer.mixUntil(gap + 2 * kRate);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(out.samples.size()); ++i) {
        float expected = 0;
        if (i >= 1600 && i < heard) expected += 0.5f;
        if (i >= gap && i < gap + 640) expected += 0.25f;
        if (i >= 800 && i < 800 + 640) expected += 0.125f;
        ASSERT_FLOAT_EQ(out.samples[static_cast<std::size_t>(i)], expected) << "frame " << i;
    }
}

TEST(SystemAudioMixerTest, WhatArrivesTooLateIsDroppedAndAFarArrivalPushesTheOldestOut) {
    Collected out;
    SystemAudioMixer mixer(out.output(), 1000);
    mixer.mixUntil(800);
    // Wholly before the mixed part, then half before it.
    EXPECT_EQ(mixer.add(1, constant(1.0f, 400), 200), SystemAudioMixer::AddOutcome::Late);
    EXPECT_EQ(mixer.add(2, constant(0.5f, 400), 600), SystemAudioMixer::AddOutcome::Placed);
    // Beyond the ring's reach: the frames before it go out first (silence included), nothing is lost.
    EXPECT_EQ(mixer.add(3, constant(0.25f, 300), 4700), SystemAudioMixer::AddOutcome::Placed);
    EXPECT_EQ(mixer.mixedFrames(), 4000);
    mixer.mixUntil(5000);
    ASSERT_EQ(out.samples.size(), 5000u);
    EXPECT_EQ(out.mean(0, 800), 0.0);
    EXPECT_FLOAT_EQ(out.mean(800, 1000), 0.5);
    EXPECT_EQ(out.mean(1000, 4700), 0.0);
    EXPECT_FLOAT_EQ(out.mean(4700, 5000), 0.25);
    // A buffer longer than the ring keeps its newest part.
    EXPECT_EQ(mixer.add(4, constant(0.5f, 3000), 5000), SystemAudioMixer::AddOutcome::Placed);
    mixer.mixUntil(8000);
    ASSERT_EQ(out.samples.size(), 8000u);
    EXPECT_FLOAT_EQ(out.mean(7000, 8000), 0.5);
}

TEST(SystemAudioMixerTest, ConvertsEverySampleLayoutToMono16kHz) {
    struct Case {
        const char* name;
        AudioSampleBuffer buffer;
        float expected; // the mono value of every frame
    };
    const std::vector<Case> cases{
        {"float stereo", bufferOf<float>(AudioSampleType::Float32, kRate, 2, {0.6f, 0.2f, 0.6f, 0.2f}), 0.4f},
        {"float planar", bufferOf<float>(AudioSampleType::Float32, kRate, 2, {0.6f, 0.6f, 0.2f, 0.2f}, false),
         0.4f},
        {"double", bufferOf<double>(AudioSampleType::Float64, kRate, 1, {-0.5, -0.5}), -0.5f},
        {"int16", bufferOf<std::int16_t>(AudioSampleType::Int16, kRate, 1, {16384, 16384}), 0.5f},
        {"int32 stereo", bufferOf<std::int32_t>(AudioSampleType::Int32, kRate, 2, {1 << 30, 0, 1 << 30, 0}),
         0.25f},
        {"damaged floats",
         bufferOf<float>(AudioSampleType::Float32, kRate, 1,
                         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}),
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Collected out;
        SystemAudioMixer mixer(out.output());
        ASSERT_EQ(mixer.add(1, c.buffer, 0), SystemAudioMixer::AddOutcome::Placed);
        mixer.mixUntil(2);
        ASSERT_EQ(out.samples.size(), 2u);
        EXPECT_FLOAT_EQ(out.samples[0], c.expected);
        EXPECT_FLOAT_EQ(out.samples[1], c.expected);
    }
}

TEST(SystemAudioMixerTest, Resamples48kHzStereoKeepingTheToneAndTheLength) {
    Collected out;
    SystemAudioMixer mixer(out.output());
    // One second of a 440 Hz tone at 48 kHz, in 10 ms buffers, the same on both channels.
    const double rate = 48000;
    std::int64_t arrived = 0;
    for (int block = 0; block < 100; ++block) {
        std::vector<float> samples;
        for (int i = 0; i < 480; ++i) {
            const double t = (block * 480 + i) / rate;
            const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
            samples.push_back(v);
            samples.push_back(v);
        }
        mixer.add(1, bufferOf(AudioSampleType::Float32, rate, 2, samples), arrived);
        arrived += 160;
    }
    mixer.mixUntil(kRate);
    // The resampler's delay shifts a few frames; the middle holds the tone at full strength.
    double energy = 0;
    for (std::size_t i = 1600; i < 14400; ++i) energy += double(out.samples[i]) * out.samples[i];
    EXPECT_NEAR(std::sqrt(energy / 12800), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(SystemAudioMixerTest, UnreadableBuffersAreRefusedWithoutReadingPastTheirBytes) {
    Collected out;
    SystemAudioMixer mixer(out.output());
    AudioSampleBuffer noFormat = constant(0.5f, 10);
    noFormat.format.reset();
    AudioSampleBuffer other = constant(0.5f, 10);
    other.format->sampleType = AudioSampleType::Other;
    AudioSampleBuffer noChannels = constant(0.5f, 10);
    noChannels.format->channelCount = 0;
    AudioSampleBuffer noRate = constant(0.5f, 10);
    noRate.format->sampleRate = 0;
    for (const auto* buffer : {&noFormat, &other, &noChannels, &noRate})
        EXPECT_EQ(mixer.add(1, *buffer, 10), SystemAudioMixer::AddOutcome::Unsupported);

    // A frame count beyond the bytes present: only the frames present count.
    AudioSampleBuffer short_ = constant(0.5f, 10);
    short_.frameCount = 1'000'000;
    EXPECT_EQ(mixer.add(2, short_, 0), SystemAudioMixer::AddOutcome::Placed);
    EXPECT_EQ(mixer.add(3, constant(0.5f, 0), 0), SystemAudioMixer::AddOutcome::Empty);
    mixer.mixUntil(20);
    EXPECT_FLOAT_EQ(out.mean(0, 10), 0.5);
    EXPECT_EQ(out.mean(10, 20), 0.0);
}

} // namespace
} // namespace talvora
