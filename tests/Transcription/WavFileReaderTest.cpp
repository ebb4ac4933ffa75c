#include "Transcription/WavFileReader.h"

#include "Transcription/WavFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace talvora {
namespace {

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
void tag(std::vector<std::uint8_t>& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

// A WAV file with the given format chunk fields and data bytes; `dataSize` overrides the data chunk size.
std::vector<std::uint8_t> wav(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t rate,
                              std::uint16_t bits, const std::vector<std::uint8_t>& data,
                              std::optional<std::uint32_t> dataSize = {}, bool withListChunk = false) {
    std::vector<std::uint8_t> b;
    tag(b, "RIFF");
    put32(b, 0); // readers must not rely on it
    tag(b, "WAVE");
    if (withListChunk) {
        tag(b, "LIST");
        put32(b, 3); // odd size: padded
        b.insert(b.end(), {'a', 'b', 'c', 0});
    }
    tag(b, "fmt ");
    put32(b, 16);
    put16(b, formatTag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, static_cast<std::uint16_t>(channels * bits / 8));
    put16(b, bits);
    tag(b, "data");
    put32(b, dataSize.value_or(static_cast<std::uint32_t>(data.size())));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(WavFileReaderTest, ReadsWhatTheWriterWrote) {
    auto header = WavFileWriter::header(16000, 1, 4);
    std::vector<std::uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), {0x00, 0x40, 0x00, 0xC0}); // 0.5, -0.5
    auto audio = WavFileReader::parse(bytes);
    ASSERT_TRUE(audio) << audio.error().message;
    EXPECT_EQ(audio->format, (AudioStreamFormat{AudioSampleType::Int16, 16000, 1, true, {}}));
    EXPECT_EQ(audio->frameCount, 2u);
    EXPECT_EQ(audio->monoFloatSamples(), (std::vector<float>{0.5f, -0.5f}));
}

TEST(WavFileReaderTest, ConvertsOtherSampleSizesAndMixesChannels) {
    // 8-bit unsigned stereo: (255, 1) → about (+1, -1) → mean 0; (192, 192) → 0.5.
    auto eight = WavFileReader::parse(wav(1, 2, 8000, 8, {255, 1, 192, 192}, {}, /*withListChunk=*/true));
    ASSERT_TRUE(eight) << eight.error().message;
    EXPECT_EQ(eight->format.sampleType, AudioSampleType::Int16);
    auto mono = eight->monoFloatSamples();
    ASSERT_EQ(mono.size(), 2u);
    EXPECT_NEAR(mono[0], 0.0f, 0.01f);
    EXPECT_NEAR(mono[1], 0.5f, 0.01f);
    // 24-bit: 0x400000 is +0.5.
    auto twentyFour = WavFileReader::parse(wav(1, 1, 48000, 24, {0x00, 0x00, 0x40}));
    ASSERT_TRUE(twentyFour);
    EXPECT_EQ(twentyFour->format.sampleType, AudioSampleType::Int32);
    EXPECT_NEAR(twentyFour->monoFloatSamples().at(0), 0.5f, 1e-6);
    float f = -0.25f;
    std::vector<std::uint8_t> floatData(4);
    std::memcpy(floatData.data(), &f, 4);
    auto floats = WavFileReader::parse(wav(3, 1, 44100, 32, floatData));
    ASSERT_TRUE(floats);
    EXPECT_EQ(floats->format.sampleType, AudioSampleType::Float32);
    EXPECT_EQ(floats->monoFloatSamples(), (std::vector<float>{-0.25f}));
}

TEST(WavFileReaderTest, ReadsAnUnfinishedFileUpToItsLastWholeFrame) {
    auto audio = WavFileReader::parse(wav(1, 1, 16000, 16, {1, 0, 2, 0, 3}, /*dataSize=*/0xFFFFFFFF));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frameCount, 2u);
}

struct BadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* why;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class WavFileReaderBadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(WavFileReaderBadInputTest, RefusesWithAClearError) {
    auto audio = WavFileReader::parse(GetParam().bytes);
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().domain, WavFileReader::kErrorDomain);
    EXPECT_EQ(audio.error().message,
              std::string("The audio file is not a readable WAV file: ") + GetParam().why + ".");
}

std::vector<std::uint8_t> truncatedFormat() {
    auto b = wav(1, 1, 16000, 16, {});
    b.resize(24);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavFileReaderBadInputTest,
    ::testing::Values(
        BadCase{"empty", {}, "no RIFF WAVE header"},
        BadCase{"notRiff", {'O', 'g', 'g', 'S', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no RIFF WAVE header"},
        BadCase{"truncatedFormat", truncatedFormat(), "its format chunk is damaged"},
        BadCase{"zeroChannels", wav(1, 0, 16000, 16, {0, 0}), "it has no channels"},
        BadCase{"zeroRate", wav(1, 1, 0, 16, {0, 0}), "its sample rate is 0"},
        BadCase{"compressed", wav(2, 1, 16000, 4, {0, 0}), "it does not hold linear PCM"},
        BadCase{"oddBits", wav(1, 1, 16000, 12, {0, 0}), "its samples are not 8, 16, 24 or 32 bits"},
        BadCase{"floatSixteen", wav(3, 1, 16000, 16, {0, 0}), "its float samples are not 32 or 64 bits"},
        BadCase{"noData", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "it has no format chunk"}));

} // namespace
} // namespace talvora
