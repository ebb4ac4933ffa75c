#include "Transcription/PCMChunkConverter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

namespace talvora {
namespace {

using ConversionStatus = ChunkConversion::Status;

// `frames` samples of a 440 Hz tone at 24 kHz, as little-endian bytes, continuing at sample `offset`.
std::vector<std::uint8_t> toneChunk(size_t frames, size_t offset = 0) {
    std::vector<std::uint8_t> bytes(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        auto v =
            static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(i + offset) / 24000.0));
        std::memcpy(&bytes[2 * i], &v, 2);
    }
    return bytes;
}

std::unique_ptr<PCMChunkConverter> makeConverter() {
    return PCMChunkConverter::make(PCMChunkConverter::recorderFormat(), PCMChunkConverter::modelFloat16k());
}

TEST(PCMChunkConverterTest, NamesTheRecorderAndModelFormats) {
    ASSERT_TRUE(PCMChunkConverter::recorderFormat());
    EXPECT_EQ(*PCMChunkConverter::recorderFormat(),
              (AudioStreamFormat{AudioSampleType::Int16, 24000, 1, true, {}}));
    ASSERT_TRUE(PCMChunkConverter::modelFloat16k());
    EXPECT_EQ(*PCMChunkConverter::modelFloat16k(),
              (AudioStreamFormat{AudioSampleType::Float32, 16000, 1, false, {}}));
}

TEST(PCMChunkConverterTest, GivesNoObjectForAnAbsentOrUnsupportedFormat) {
    auto stereo = *PCMChunkConverter::recorderFormat();
    stereo.channelCount = 2;
    auto zeroRate = *PCMChunkConverter::modelFloat16k();
    zeroRate.sampleRate = 0;
    EXPECT_FALSE(PCMChunkConverter::make(PCMChunkConverter::recorderFormat(), std::nullopt));
    EXPECT_FALSE(PCMChunkConverter::make(std::nullopt, PCMChunkConverter::modelFloat16k()));
    EXPECT_FALSE(PCMChunkConverter::make(stereo, PCMChunkConverter::modelFloat16k()));
    EXPECT_FALSE(PCMChunkConverter::make(PCMChunkConverter::recorderFormat(), zeroRate));
    EXPECT_TRUE(makeConverter());
}

struct SizeCase {
    const char* name;
    size_t bytes;
    ConversionStatus status;
    size_t maxSamples;
    std::uint64_t ignoredBytes;
    std::uint64_t failedChunks;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PCMChunkConverterSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PCMChunkConverterSizeTest, ConvertsWholeFramesAndReportsWhatIsLost) {
    const auto& c = GetParam();
    auto converter = makeConverter();
    auto bytes = toneChunk(c.bytes / 2);
    bytes.resize(c.bytes, 0x7F);
    auto result = converter->convertChunk(bytes);
    EXPECT_EQ(result.status, c.status);
    EXPECT_LE(result.samples.size(), c.maxSamples);
    EXPECT_EQ(result.status == ConversionStatus::Failed, !result.error.empty());
    EXPECT_EQ(converter->losses().ignoredBytes, c.ignoredBytes);
    EXPECT_EQ(converter->losses().failedChunks, c.failedChunks);
    EXPECT_EQ(converter->losses().any(), c.ignoredBytes > 0 || c.failedChunks > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PCMChunkConverterSizeTest,
    ::testing::Values(SizeCase{"empty", 0, ConversionStatus::Empty, 0, 0, 0},
                      // Half a sample: nothing to convert, and the lost byte is reported.
                      SizeCase{"oneByte", 1, ConversionStatus::Failed, 0, 1, 1},
                      // 2,400 frames (0.1 s) give at most 1,600 samples.
                      SizeCase{"tenthOfASecond", 4800, ConversionStatus::Converted, 1600, 0, 0},
                      // The whole frames convert; the odd byte is ignored and counted.
                      SizeCase{"oddLength", 4801, ConversionStatus::Converted, 1600, 1, 0}));

TEST(PCMChunkConverterTest, SpecFormsGiveNothingForChunksWithoutOutput) {
    auto converter = makeConverter();
    EXPECT_FALSE(converter->convert({}));
    EXPECT_TRUE(converter->convertToFloats({}).empty());
    const std::uint8_t oneByte[] = {0x12};
    EXPECT_FALSE(converter->convert(oneByte));
    EXPECT_TRUE(converter->convertToFloats(oneByte).empty());
    auto converted = converter->convert(toneChunk(2400));
    ASSERT_TRUE(converted);
    EXPECT_FALSE(converted->empty());
}

TEST(PCMChunkConverterTest, OutputTracksTwoThirdsOfTheInputAcrossChunks) {
    auto converter = makeConverter();
    size_t in = 0, out = 0;
    for (int i = 0; i < 100; ++i) {
        auto chunk = toneChunk(2400, in);
        auto samples = converter->convertToFloats(chunk);
        EXPECT_LE(samples.size(), 1600u);
        in += 2400;
        out += samples.size();
        // Never more than a few samples behind two thirds of what went in.
        EXPECT_NEAR(double(out), double(in) * 2.0 / 3.0, 2.0) << "after chunk " << i;
    }
    EXPECT_FALSE(converter->losses().any());
}

TEST(PCMChunkConverterTest, ChunkBoundariesDoNotChangeTheSignal) {
    // One long-lived converter: the same audio in uneven chunks or in one piece gives the same samples.
    const size_t total = 24000;
    auto whole = toneChunk(total);
    auto reference = makeConverter()->convertToFloats(whole);

    auto chunked = makeConverter();
    std::vector<float> joined;
    const size_t sizes[] = {1, 7, 480, 333, 2400, 4801, 1000};
    size_t pos = 0, i = 0;
    while (pos < whole.size()) {
        size_t n = std::min(sizes[i++ % std::size(sizes)] * 2, whole.size() - pos);
        auto part = chunked->convertToFloats(std::span<const std::uint8_t>(whole.data() + pos, n));
        joined.insert(joined.end(), part.begin(), part.end());
        pos += n;
    }
    ASSERT_NEAR(double(joined.size()), double(reference.size()), 2.0);
    const size_t common = std::min(joined.size(), reference.size());
    for (size_t k = 0; k < common; ++k) ASSERT_NEAR(joined[k], reference[k], 1e-4) << "sample " << k;
}

TEST(PCMChunkConverterTest, AFailedChunkIsLoggedAndCounted) {
    testing::LogCapture logs;
    auto converter = makeConverter();
    const std::uint8_t oneByte[] = {0x01};
    auto result = converter->convertChunk(oneByte);
    ASSERT_EQ(result.status, ConversionStatus::Failed);
    EXPECT_EQ(converter->losses().lastError, result.error);
    auto lines = logs.messages("PCMChunkConverter");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "conversion failed: " + result.error);
    // The converter goes on converting afterwards.
    EXPECT_EQ(converter->convertChunk(toneChunk(2400)).status, ConversionStatus::Converted);
}

} // namespace
} // namespace talvora
