#include "Transcription/WavFileWriter.h"

#include "Transcription/WavFileReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace talvora {
namespace {

using testing::TempDir;

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    auto text = testing::readFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(WavFileWriterTest, HeaderIsTheStandardFortyFourBytes) {
    // One second of 16 kHz mono 16-bit audio: 32,000 data bytes.
    const std::vector<std::uint8_t> expected = {
        'R',  'I',  'F',  'F',  0x24, 0x7D, 0x00, 0x00,                         // RIFF size 36 + 32000
        'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00, // format chunk of 16 bytes
        0x01, 0x00, 0x01, 0x00,                                                 // PCM, 1 channel
        0x80, 0x3E, 0x00, 0x00,                                                 // 16000 samples per second
        0x00, 0x7D, 0x00, 0x00,                                                 // 32000 bytes per second
        0x02, 0x00, 0x10, 0x00,                                                 // block alignment 2, 16 bits
        'd',  'a',  't',  'a',  0x00, 0x7D, 0x00, 0x00,                         // 32000 data bytes
    };
    auto header = WavFileWriter::header(16000, 1, 32000);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), expected);
}

TEST(WavFileWriterTest, WritesSamplesLittleEndianAndFinishesTheSizes) {
    TempDir dir;
    auto writer = WavFileWriter::create(dir / "a.wav", 16000, 1);
    ASSERT_TRUE(writer) << writer.error().message;
    const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
    ASSERT_TRUE((*writer)->write(samples));
    ASSERT_TRUE((*writer)->finish());
    auto bytes = fileBytes(dir / "a.wav");
    ASSERT_EQ(bytes.size(), 44u + 12u);
    auto header = WavFileWriter::header(16000, 1, 12);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    const std::vector<std::uint8_t> data = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF,
                                            0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()), data);
}

TEST(WavFileWriterTest, NeverReplacesAnExistingFile) {
    TempDir dir;
    testing::writeFile(dir / "taken.wav", "keep me");
    auto writer = WavFileWriter::create(dir / "taken.wav", 16000, 1);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error().domain, WavFileWriter::kErrorDomain);
    EXPECT_EQ(writer.error().message, "Could not create the audio file \"taken.wav\": File exists.");
    EXPECT_EQ(testing::readFile(dir / "taken.wav"), "keep me");
}

TEST(WavFileWriterTest, AnUnfinishedFileReadsBackUpToItsLastFlush) {
    // A writer that never finishes (the process died) still leaves a readable file: the sizes follow
    // every flush, about once a second of audio.
    TempDir dir;
    auto writer = WavFileWriter::create(dir / "crash.wav", 16000, 1);
    ASSERT_TRUE(writer);
    std::vector<std::int16_t> second(16000, 1000);
    ASSERT_TRUE((*writer)->write(second));
    ASSERT_TRUE((*writer)->write(std::vector<std::int16_t>(100, 5))); // still buffered
    auto audio = WavFileReader::read(dir / "crash.wav");
    ASSERT_TRUE(audio) << audio.error().message;
    EXPECT_EQ(audio->frameCount, 16000u);
    EXPECT_EQ((*writer)->framesOnDisk(), 16000u);
    EXPECT_EQ((*writer)->framesWritten(), 16100u);
}

TEST(WavFileWriterTest, StopsAtItsSizeLimitKeepingWhatWasWritten) {
    TempDir dir;
    auto writer = WavFileWriter::create(dir / "full.wav", 16000, 1, /*maxDataBytes=*/1000);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->write(std::vector<std::int16_t>(400, 7)));
    auto tooMuch = (*writer)->write(std::vector<std::int16_t>(200, 7));
    ASSERT_FALSE(tooMuch);
    EXPECT_EQ(tooMuch.error().message, "Could not write the audio file \"full.wav\": the file reached the "
                                       "largest size a WAV file can hold.");
    EXPECT_TRUE((*writer)->finish());
    auto audio = WavFileReader::read(dir / "full.wav");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frameCount, 400u);
}

} // namespace
} // namespace talvora
