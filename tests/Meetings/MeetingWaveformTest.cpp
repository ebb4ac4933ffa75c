#include "Meetings/MeetingWaveform.h"
#include "Transcription/WavFileWriter.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace talvora {
namespace {

using ::testing::Each;
using ::testing::FloatEq;

std::filesystem::path writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples,
                               std::uint16_t channels = 1, std::uint32_t rate = 16000) {
    auto writer = WavFileWriter::create(path, rate, channels);
    EXPECT_TRUE(writer);
    EXPECT_TRUE((*writer)->write(samples));
    EXPECT_TRUE((*writer)->finish());
    return path;
}

// A stereo file of 32-bit float samples (the format other programs often save).
std::filesystem::path writeFloatWav(const std::filesystem::path& path, const std::vector<float>& interleaved) {
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * 4);
    std::string bytes = "RIFF";
    put(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(bytes, 16, 4);
    put(bytes, 3, 2);         // IEEE float
    put(bytes, 2, 2);         // channels
    put(bytes, 48000, 4);     // rate
    put(bytes, 48000 * 8, 4); // bytes per second
    put(bytes, 8, 2);         // bytes per frame
    put(bytes, 32, 2);
    bytes += "data";
    put(bytes, dataBytes, 4);
    bytes.append(reinterpret_cast<const char*>(interleaved.data()), dataBytes);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

class MeetingWaveformTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return root.path() / name; }
    testing::TempDir root;
};

TEST_F(MeetingWaveformTest, OneValuePerStartedBucket) {
    struct Case {
        size_t frames;
        size_t values;
    };
    for (const auto& c : {Case{1000, 250}, Case{100001, 221}, Case{96000, 221}, Case{150, 150}, Case{48400, 220},
                          Case{1, 1}}) {
        SCOPED_TRACE(c.frames);
        const auto samples = meetingWaveform::sample(writeWav(file("a.wav"), std::vector<std::int16_t>(c.frames, 100)));
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->size(), c.values);
        std::filesystem::remove(file("a.wav"));
    }
}

TEST_F(MeetingWaveformTest, SilenceIsFlatAndTheLoudestBucketReachesTheTop) {
    const auto silent = meetingWaveform::sample(writeWav(file("silent.wav"), std::vector<std::int16_t>(5000, 0)));
    ASSERT_TRUE(silent);
    EXPECT_THAT(*silent, Each(FloatEq(0.06f)));

    // 96,000 frames: 436 per bucket, the last bucket holds only the final 80 frames; make it the loudest.
    std::vector<std::int16_t> ramp(96000, 0);
    ramp[0] = 16384;      // half scale in the first bucket
    ramp[95999] = -32768; // full scale, negative, in the short last bucket
    const auto values = meetingWaveform::sample(writeWav(file("ramp.wav"), ramp));
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 221u);
    EXPECT_FLOAT_EQ(values->back(), 0.98f);
    EXPECT_NEAR(values->front(), 0.5f * 0.92f + 0.06f, 1e-4);
    EXPECT_FLOAT_EQ((*values)[100], 0.06f);
}

TEST_F(MeetingWaveformTest, OnlyTheFirstChannelCounts) {
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 2000; ++i) {
        stereo.push_back(i == 5 ? 8000 : 0); // first channel: one peak in the first bucket
        stereo.push_back(30000);              // second channel: loud throughout
    }
    const auto values = meetingWaveform::sample(writeWav(file("stereo.wav"), stereo, 2));
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2000u / 9 + 1);
    EXPECT_FLOAT_EQ(values->front(), 0.98f);
    EXPECT_FLOAT_EQ((*values)[1], 0.06f);
}

TEST_F(MeetingWaveformTest, FloatFilesAreReadToo) {
    std::vector<float> interleaved;
    for (int i = 0; i < 440; ++i) {
        interleaved.push_back(i == 1 ? -0.5f : 0.0f);
        interleaved.push_back(0.9f);
    }
    const auto values = meetingWaveform::sample(writeFloatWav(root.path() / "float.wav", interleaved));
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 220u);
    EXPECT_FLOAT_EQ(values->front(), 0.98f);
    EXPECT_FLOAT_EQ((*values)[1], 0.06f);
}

TEST_F(MeetingWaveformTest, UnreadableFilesGiveNothing) {
    std::ofstream(file("garbage.wav")) << "not a wave file at all";
    writeWav(file("empty.wav"), {});
    EXPECT_FALSE(meetingWaveform::sample(file("missing.wav")));
    EXPECT_FALSE(meetingWaveform::sample(file("garbage.wav")));
    EXPECT_FALSE(meetingWaveform::sample(file("empty.wav")));
    EXPECT_FALSE(meetingWaveform::sample(writeWav(file("ok.wav"), {1, 2, 3}), 0));
    EXPECT_EQ(meetingWaveform::fileSeconds(file("garbage.wav")), 0);
    EXPECT_DOUBLE_EQ(meetingWaveform::fileSeconds(writeWav(file("two.wav"), std::vector<std::int16_t>(32000))), 2.0);
}

} // namespace
} // namespace talvora
