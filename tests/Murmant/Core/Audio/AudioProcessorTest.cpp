#include "Murmant/Core/Audio/AudioProcessor.h"

#include "Murmant/Core/Audio/AudioConverter.h"
#include "Murmant/Core/WhisperError.h"

#include "Murmant/Core/PipelineTestSupport.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

// Audio files to 16 kHz mono, window padding, energies and live capture over a fake engine.

namespace talvora::murmant {
namespace {

using keldrin::Logging;
using testing::FakeBackend;
using testing::FakeEngine;
using testing::sine;
using testing::writeWav;

float peakOf(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    float peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// ---- Files ----

class AudioFileLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 2 s of 440 Hz: left at 0.5, right at 0.2, in phase.
        writeWav(dir / "stereo44.wav", 44100, {sine(44100, 440, 2.0, 0.5f), sine(44100, 440, 2.0, 0.2f)});
        std::vector<float> ramp(48000);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 1000) / 2000.0f;
        mono16 = ramp;
        writeWav(dir / "mono16.wav", 16000, {ramp}, true);
    }
    std::string path(const char* name) const { return (dir / name).string(); }

    talvora::testing::TempDir dir;
    std::vector<float> mono16;
};

TEST_F(AudioFileLoadingTest, SixteenKilohertzMonoComesBackUnconverted) {
    for (const auto& mode : {ChannelMode::sumChannels(), ChannelMode::specificChannel(3)}) {
        auto samples = AudioProcessor::loadAudioAsFloatArray(path("mono16.wav"), mode);
        ASSERT_TRUE(samples) << samples.error().message;
        EXPECT_EQ(samples.value(), mono16);
    }
    auto range =
        AudioProcessor::loadAudioAsFloatArray(path("mono16.wav"), ChannelMode::sumChannels(), 1.0, 2.0);
    ASSERT_TRUE(range);
    EXPECT_EQ(range.value(), std::vector<float>(mono16.begin() + 16000, mono16.begin() + 32000));
}

struct ChannelCase {
    const char* name;
    ChannelMode mode;
    float peak;
    bool fallbackLine;
};
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ChannelModeLoadingTest : public AudioFileLoadingTest,
                               public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelModeLoadingTest, FoldsTheChannelsAndConvertsTo16Kilohertz) {
    const ChannelCase& c = GetParam();
    std::vector<std::string> lines;
    Logging::updateLogLevel(Logging::LogLevel::debug);
    Logging::updateCallback([&](const std::string& line) { lines.push_back(line); });
    auto samples = AudioProcessor::loadAudioAsFloatArray(path("stereo44.wav"), c.mode);
    Logging::updateCallback(nullptr);
    Logging::updateLogLevel(Logging::LogLevel::none);
    ASSERT_TRUE(samples) << samples.error().message;
    // 88,200 frames at 44.1 kHz: exactly floor(88200 × 16000 / 44100) at 16 kHz.
    EXPECT_EQ(samples.value().size(), 32000u);
    EXPECT_NEAR(peakOf(samples.value(), 100, 31900), c.peak, 0.01f);
    const bool logged =
        std::find(lines.begin(), lines.end(),
                  "No valid channel indices provided, defaulting to first channel") != lines.end();
    EXPECT_EQ(logged, c.fallbackLine);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChannelModeLoadingTest,
    ::testing::Values(
        // The sum peaks where the louder channel did.
        ChannelCase{"SumOfAllChannels", ChannelMode::sumChannels(), 0.5f, false},
        ChannelCase{"EmptyListSumsAll", ChannelMode::sumChannels(std::vector<int>{}), 0.5f, false},
        ChannelCase{"SecondChannel", ChannelMode::specificChannel(1), 0.2f, false},
        ChannelCase{"MissingChannelIsTheFirst", ChannelMode::specificChannel(5), 0.5f, false},
        ChannelCase{"NoValidIndexIsTheFirst", ChannelMode::sumChannels(std::vector<int>{7}), 0.5f, true},
        ChannelCase{"ListedChannelsOnly", ChannelMode::sumChannels(std::vector<int>{1, 9}), 0.2f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioFileLoadingTest, ResamplingKeepsTheSignalAcrossReadBlocks) {
    // A 1 kHz tone at 48 kHz, read in blocks of 1,000 frames and in one piece: the same samples, and
    // close to the ideal tone at 16 kHz.
    writeWav(dir / "tone48.wav", 48000, {sine(48000, 1000, 1.0, 0.5f)}, true);
    auto small = AudioProcessor::loadAudio(path("tone48.wav"), ChannelMode::sumChannels(), std::nullopt,
                                           std::nullopt, 1000);
    auto whole = AudioProcessor::loadAudio(path("tone48.wav"));
    ASSERT_TRUE(small && whole);
    ASSERT_EQ(small.value()->frameLength(), 16000u);
    ASSERT_EQ(whole.value()->frameLength(), 16000u);
    const std::vector<float> ideal = sine(16000, 1000, 1.0, 0.5f);
    float worst = 0, drift = 0;
    for (size_t i = 64; i < 16000 - 64; ++i) {
        worst = std::max(worst, std::fabs(whole.value()->channelData(0)[i] - ideal[i]));
        drift =
            std::max(drift, std::fabs(whole.value()->channelData(0)[i] - small.value()->channelData(0)[i]));
    }
    EXPECT_LT(worst, 2e-3f);
    EXPECT_LT(drift, 1e-6f);
}

TEST_F(AudioFileLoadingTest, TimesAreCutToTheFile) {
    auto beyond =
        AudioProcessor::loadAudioAsFloatArray(path("mono16.wav"), ChannelMode::sumChannels(), 0.0, 99.0);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond.value().size(), mono16.size());
    auto afterEnd =
        AudioProcessor::loadAudioAsFloatArray(path("mono16.wav"), ChannelMode::sumChannels(), 3.0);
    ASSERT_TRUE(afterEnd);
    EXPECT_TRUE(afterEnd.value().empty());
    auto reversed = AudioProcessor::loadAudio(path("mono16.wav"), ChannelMode::sumChannels(), 2.0, 1.0);
    ASSERT_FALSE(reversed);
    EXPECT_EQ(reversed.error(), Error(WhisperError::loadAudioFailed("Start time lies after the end time")));
    auto negative = AudioProcessor::loadAudio(path("mono16.wav"), ChannelMode::sumChannels(), -1.0);
    ASSERT_FALSE(negative);
    EXPECT_EQ(WhisperError::from(negative.error())->errorCase(), WhisperError::Case::loadAudioFailed);
}

TEST_F(AudioFileLoadingTest, BadFilesGiveClearErrors) {
    const std::string missing = path("missing.wav");
    auto gone = AudioProcessor::loadAudioAsFloatArray(missing);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), Error(WhisperError::loadAudioFailed("Resource path does not exist " + missing)));

    talvora::testing::writeFile(dir / "junk.wav", std::string(300, 'x'));
    auto junk = AudioProcessor::loadAudioAsFloatArray(path("junk.wav"));
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().domain, WavFileReader::kErrorDomain);

    // A rate no microphone has: refused before any filter is built for it.
    writeWav(dir / "fast.wav", 2'000'000, {std::vector<float>(100, 0.1f)});
    auto fast = AudioProcessor::loadAudioAsFloatArray(path("fast.wav"));
    ASSERT_FALSE(fast);
    EXPECT_EQ(fast.error().domain, AudioFile::kErrorDomain);

    std::filesystem::create_directory(dir / "folder.wav");
    EXPECT_FALSE(AudioProcessor::loadAudioAsFloatArray(path("folder.wav")));

    // A file whose writer never finished: the frames that are there.
    std::string bytes = talvora::testing::readFile(dir / "mono16.wav");
    talvora::testing::writeFile(dir / "cut.wav", bytes.substr(0, 44 + 4 * 1000 + 2));
    auto cut = AudioProcessor::loadAudioAsFloatArray(path("cut.wav"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut.value(), std::vector<float>(mono16.begin(), mono16.begin() + 1000));
}

TEST_F(AudioFileLoadingTest, SampleRatesOutsideTheSupportedRangeAreRefused) {
    // A second of 1 Hz audio would become 16,000 samples per stored sample.
    struct Case {
        int rate;
        bool opens;
    };
    for (const Case& c :
         std::vector<Case>{{1, false}, {999, false}, {1000, true}, {384000, true}, {384001, false}}) {
        const auto file = dir / ("rate" + std::to_string(c.rate) + ".wav");
        writeWav(file, c.rate, {std::vector<float>(100, 0.1f)});
        auto opened = AudioFile::open(file);
        EXPECT_EQ(static_cast<bool>(opened), c.opens) << c.rate;
        if (!opened) {
            EXPECT_EQ(opened.error().domain, AudioFile::kErrorDomain);
            EXPECT_THAT(opened.error().message, ::testing::HasSubstr("not supported")) << c.rate;
            EXPECT_FALSE(AudioProcessor::loadAudioAsFloatArray(file.string())) << c.rate;
        }
    }
}

TEST_F(AudioFileLoadingTest, AudioLongerThanTheLimitIsRefusedBeforeItIsRead) {
    // 8-bit mono at 1000 Hz, a second longer than the limit: 43 MB on disk (sparse here), 2.6 GB once at
    // 16 kHz.
    const std::uint32_t frames = static_cast<std::uint32_t>(AudioProcessor::kMaxLoadSeconds) * 1000 + 1000;
    std::string header;
    auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    header += "RIFF";
    put(36 + frames, 4);
    header += "WAVEfmt ";
    put(16, 4);
    put(1, 2);    // integer PCM
    put(1, 2);    // mono
    put(1000, 4); // frames per second
    put(1000, 4); // bytes per second
    put(1, 2);    // bytes per frame
    put(8, 2);    // bits per sample
    header += "data";
    put(frames, 4);
    const auto file = dir / "long.wav";
    talvora::testing::writeFile(file, header);
    std::filesystem::resize_file(file, header.size() + frames);

    auto whole = AudioProcessor::loadAudioAsFloatArray(file.string());
    ASSERT_FALSE(whole);
    EXPECT_EQ(WhisperError::from(whole.error())->errorCase(), WhisperError::Case::loadAudioFailed);
    EXPECT_THAT(whole.error().message, ::testing::HasSubstr("too long"));
    EXPECT_FALSE(AudioProcessor::loadAudio(file.string()));
    // A part of it within the limit loads.
    auto start = AudioProcessor::loadAudio(file.string(), ChannelMode::sumChannels(), 0.0, 2.0);
    ASSERT_TRUE(start) << start.error().message;
    EXPECT_EQ(start.value()->frameLength(), 32000u);
}

TEST_F(AudioFileLoadingTest, SeveralFilesComeBackInPathOrder) {
    auto outcomes = AudioProcessor::loadAudio({path("mono16.wav"), path("missing.wav"), path("stereo44.wav")},
                                              ChannelMode::sumChannels());
    ASSERT_EQ(outcomes.size(), 3u);
    ASSERT_TRUE(outcomes[0]);
    EXPECT_EQ(outcomes[0].value().size(), 48000u);
    ASSERT_FALSE(outcomes[1]);
    EXPECT_EQ(WhisperError::from(outcomes[1].error())->errorCase(), WhisperError::Case::loadAudioFailed);
    ASSERT_TRUE(outcomes[2]);
    EXPECT_EQ(outcomes[2].value().size(), 32000u);
}

// ---- Conversions and buffers ----

TEST(AudioConverterTest, ConvertingInPiecesEqualsConvertingAtOnce) {
    const std::vector<float> tone = sine(44100, 300, 0.5, 0.8f);
    auto convert = [&](std::vector<size_t> pieces) {
        auto converter = AudioConverter::make({44100, 1}, {16000, 1});
        std::vector<std::vector<float>> out;
        size_t at = 0;
        for (size_t i = 0; at < tone.size(); ++i) {
            const size_t n = std::min(pieces[i % pieces.size()], tone.size() - at);
            converter->process(std::vector<const float*>{tone.data() + at}, n, out);
            at += n;
        }
        converter->flush(out);
        return out[0];
    };
    const std::vector<float> once = convert({tone.size()});
    EXPECT_EQ(once.size(), static_cast<size_t>(22050 * 16000 / 44100));
    const std::vector<float> pieces = convert({1, 7, 160, 1023, 3});
    ASSERT_EQ(pieces.size(), once.size());
    for (size_t i = 0; i < once.size(); ++i) ASSERT_NEAR(pieces[i], once[i], 1e-6f) << i;
}

class ConverterRateTest : public ::testing::TestWithParam<int> {};

TEST_P(ConverterRateTest, ATonePassesUnchangedTo16Kilohertz) {
    const int rate = GetParam();
    const std::vector<float> tone = sine(rate, 1000, 1.0, 0.5f);
    auto converter = AudioConverter::make({static_cast<double>(rate), 1}, {16000, 1});
    std::vector<std::vector<float>> out;
    converter->process(std::vector<const float*>{tone.data()}, tone.size(), out);
    converter->flush(out);
    ASSERT_EQ(out[0].size(), static_cast<size_t>(static_cast<long long>(tone.size()) * 16000 / rate));
    const std::vector<float> ideal = sine(16000, 1000, 1.0, 0.5f);
    float worst = 0;
    for (size_t i = 100; i + 100 < out[0].size(); ++i)
        worst = std::max(worst, std::fabs(out[0][i] - ideal[i]));
    EXPECT_LT(worst, 3e-3f);
}

// 44,101 Hz has no small common factor with 16 kHz: the interpolated filter serves it.
INSTANTIATE_TEST_SUITE_P(Rates, ConverterRateTest,
                         ::testing::Values(8000, 22050, 44100, 44101, 48000, 96000));

TEST(AudioConverterTest, FrequenciesAbove8KilohertzDoNotFoldBack) {
    // A 10 kHz tone would alias to 6 kHz without the filter.
    const std::vector<float> tone = sine(48000, 10000, 1.0, 0.5f);
    auto converter = AudioConverter::make({48000, 1}, {16000, 1});
    std::vector<std::vector<float>> out;
    converter->process(std::vector<const float*>{tone.data()}, tone.size(), out);
    EXPECT_LT(peakOf(out[0], 100, out[0].size() - 100), 0.005f);
}

TEST(AudioConverterTest, MixesChannelsAndRefusesBadFormats) {
    EXPECT_FALSE(AudioConverter::make({0, 1}, {16000, 1}));
    EXPECT_FALSE(AudioConverter::make({16000, 0}, {16000, 1}));
    auto converter = AudioConverter::make({16000, 2}, {16000, 1});
    const std::vector<float> left = {1, 0.5f}, right = {0, 0.5f};
    std::vector<std::vector<float>> out;
    converter->process(std::vector<const float*>{left.data(), right.data()}, 2, out);
    EXPECT_EQ(out[0], (std::vector<float>{0.5f, 0.5f}));
}

TEST(AudioPCMBufferTest, AppendingChecksFormatAndRoom) {
    auto source = AudioPCMBuffer::make({16000, 1}, 100);
    source->setFrameLength(100);
    for (int i = 0; i < 100; ++i) source->channelData(0)[i] = static_cast<float>(i);
    auto target = AudioPCMBuffer::make({16000, 1}, 30);
    target->setFrameLength(10);
    EXPECT_FALSE(target->appendContents(*source, 90, 20));
    EXPECT_EQ(target->frameLength(), 10u);
    EXPECT_TRUE(target->appendContents(*source, 40, 50));
    EXPECT_EQ(target->frameLength(), 30u);
    EXPECT_EQ(target->channelData(0)[10], 40.0f);
    EXPECT_EQ(target->channelData(0)[29], 59.0f);
    auto other = AudioPCMBuffer::make({8000, 1}, 10);
    EXPECT_FALSE(other->appendContents(*source, 0, 1));
    // 2^33 samples are refused rather than allocated.
    EXPECT_EQ(AudioPCMBuffer::make({16000, 2}, 0xFFFFFFFFu), nullptr);
}

TEST(AudioProcessorBufferTest, ConvertingToAnArrayReadsTheFirstChannelAndClearsIt) {
    auto buffer = AudioPCMBuffer::make({16000, 2}, 3000);
    buffer->setFrameLength(2500);
    for (int i = 0; i < 2500; ++i) {
        buffer->channelData(0)[i] = static_cast<float>(i);
        buffer->channelData(1)[i] = -1;
    }
    std::vector<float> samples = AudioProcessor::convertBufferToArray(*buffer, 1024);
    ASSERT_EQ(samples.size(), 2500u);
    EXPECT_EQ(samples[2499], 2499.0f);
    EXPECT_EQ(peakOf(std::vector<float>(buffer->channelData(0), buffer->channelData(0) + 2500)), 0.0f);
}

TEST(AudioProcessorBufferTest, PadOrTrim) {
    const std::vector<float> audio = {1, 2, 3, 4, 5};
    auto read = [](const std::shared_ptr<MLMultiArray>& array) { return keldrin::toFloatVector(*array); };
    EXPECT_EQ(read(AudioProcessing::padOrTrimAudio(audio, 0, 8)),
              (std::vector<float>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(read(AudioProcessing::padOrTrimAudio(audio, 1, 2)), (std::vector<float>{2, 3}));
    EXPECT_EQ(AudioProcessing::padOrTrimAudio(audio, 5, 8), nullptr);
    EXPECT_EQ(AudioProcessing::padOrTrimAudio(audio, -1, 8), nullptr);
    EXPECT_EQ(AudioProcessing::padOrTrimAudio(audio, 0, 0), nullptr);
}

// ---- Energy ----

TEST(AudioEnergyTest, RelativeEnergyAgainstAFloor) {
    auto level = [](float rms) { return std::vector<float>(160, rms); };
    EXPECT_NEAR(AudioProcessor::calculateRelativeEnergy(level(0.1f), std::nullopt), 2.0f / 3.0f, 1e-5);
    EXPECT_NEAR(AudioProcessor::calculateRelativeEnergy(level(0.01f), std::nullopt), 1.0f / 3.0f, 1e-5);
    EXPECT_NEAR(AudioProcessor::calculateRelativeEnergy(level(0.1f), 0.01f), 0.5f, 1e-5);
    EXPECT_EQ(AudioProcessor::calculateRelativeEnergy(level(0.001f), 0.01f), 0.0f);
    EXPECT_EQ(AudioProcessor::calculateRelativeEnergy(level(0.0f), std::nullopt), 0.0f);
    const AudioEnergy energy = AudioProcessor::calculateEnergy({0.5f, -0.25f, 0.1f});
    EXPECT_EQ(energy.max, 0.5f);
    EXPECT_EQ(energy.min, 0.1f);
}

TEST(AudioEnergyTest, VoiceIsLookedForInTheNewBuffersButTheNewestTen) {
    std::vector<float> energies(100, 0.0f);
    energies[85] = 0.9f; // 1.5 s back: inside the 2 s to 1 s span
    EXPECT_TRUE(AudioProcessor::isVoiceDetected(energies, 2.0f, 0.3f));
    energies[85] = 0.0f;
    energies[95] = 0.9f; // among the newest ten
    EXPECT_FALSE(AudioProcessor::isVoiceDetected(energies, 2.0f, 0.3f));
    EXPECT_TRUE(AudioProcessor::isVoiceDetected({0, 0, 0, 0, 0.5f}, 2.0f, 0.3f));
    EXPECT_FALSE(AudioProcessor::isVoiceDetected({0, 0, 0.3f}, 2.0f, 0.3f));
    EXPECT_FALSE(AudioProcessor::isVoiceDetected({0.9f}, std::nanf(""), 0.3f));
}

TEST(AudioEnergyTest, VoiceActivityPerChunkCoversTheChunksLastPiece) {
    std::vector<float> samples(3500, 0.0f);
    for (size_t i = 3200; i < 3500; ++i) samples[i] = 0.5f;
    EXPECT_EQ(AudioProcessor::calculateVoiceActivityInChunks(samples, 3, 1600, 0, 0.02f),
              (std::vector<bool>{false, false, true}));
    // A chunk count reaching past the samples counts the extra chunks as silent.
    EXPECT_EQ(AudioProcessor::calculateVoiceActivityInChunks(samples, 4, 1600, 0, 0.02f),
              (std::vector<bool>{false, false, true, false}));
}

// ---- Live capture ----

class LiveCaptureTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<AudioProcessor> processor = AudioProcessor::make(backend);
    FakeEngine& engine(size_t i = 0) { return *backend->engines.at(i); }
};

TEST_F(LiveCaptureTest, BuffersAreKeptMeasuredAndHandedOn) {
    std::vector<size_t> delivered;
    ASSERT_TRUE(processor->startRecordingLive(
        std::nullopt, [&](const std::vector<float>& s) { delivered.push_back(s.size()); }));
    EXPECT_EQ(engine().bufferSize, 1600u);
    engine().deliver(1600, 0.01f);
    engine().deliver(1600, 0.1f);
    EXPECT_EQ(processor->audioSamples().size(), 3200u);
    EXPECT_EQ(delivered, (std::vector<size_t>{1600, 1600}));
    const auto energy = processor->audioEnergy();
    ASSERT_EQ(energy.size(), 2u);
    EXPECT_EQ(energy[0].rel, 0.0f); // no floor yet
    EXPECT_NEAR(energy[1].rel, 0.5f, 1e-4);
    EXPECT_NEAR(energy[1].avg, 0.1f, 1e-6);

    processor->setInputSuppressed(true);
    engine().deliver(1600, 0.5f);
    EXPECT_EQ(processor->audioEnergy().back().avg, 0.0f);
    EXPECT_EQ(processor->audioSamples().back(), 0.0f);

    processor->purgeAudioSamples(1000);
    EXPECT_EQ(processor->audioSamples().size(), 1000u);
    processor->purgeAudioSamples(10000);
    EXPECT_EQ(processor->audioSamples().size(), 1000u);
}

TEST_F(LiveCaptureTest, OtherRatesAreConvertedTo16KilohertzMono) {
    backend->format = {48000, 2};
    ASSERT_TRUE(processor->startRecordingLive());
    for (int i = 0; i < 10; ++i) engine().deliver(4800, 0.25f);
    // 48,000 frames give 16,000 samples; a few stay held back for the filter until more arrives.
    const auto samples = processor->audioSamples();
    EXPECT_GT(samples.size(), 15900u);
    EXPECT_LE(samples.size(), 16000u);
    EXPECT_NEAR(samples[8000], 0.25f, 1e-3);
}

TEST_F(LiveCaptureTest, PauseResumeAndStop) {
    ASSERT_TRUE(processor->startRecordingLive(7));
    EXPECT_EQ(engine().device, 7u);
    engine().deliver(1600, 0.1f);
    processor->pauseRecording();
    engine().deliver(1600, 0.1f); // paused: nothing arrives
    ASSERT_TRUE(processor->resumeRecordingLive(7));
    EXPECT_EQ(backend->engines.size(), 1u);
    EXPECT_EQ(engine().starts, 2);
    engine().deliver(1600, 0.1f);
    EXPECT_EQ(processor->audioSamples().size(), 3200u);

    // Another device: a new engine, the same buffers.
    ASSERT_TRUE(processor->resumeRecordingLive(9));
    ASSERT_EQ(backend->engines.size(), 2u);
    EXPECT_TRUE(engine(0).stopped);
    engine(1).deliver(1600, 0.1f);
    EXPECT_EQ(processor->audioSamples().size(), 4800u);

    processor->stopRecording();
    EXPECT_TRUE(engine(1).stopped);
    EXPECT_FALSE(processor->isCapturing());
    ASSERT_TRUE(processor->resumeRecordingLive(7)); // the last start's device: nothing to restart
    EXPECT_FALSE(processor->isCapturing());
    EXPECT_EQ(processor->audioSamples().size(), 4800u);
}

TEST_F(LiveCaptureTest, StreamsEndTheCaptureAndCarryStartFailures) {
    auto stream = processor->startStreamingRecordingLive();
    engine().deliver(1600, 0.1f);
    auto first = stream->next();
    ASSERT_TRUE(first && first.value());
    EXPECT_EQ(first.value()->size(), 1600u);
    stream->cancel();
    EXPECT_TRUE(engine().stopped);
    EXPECT_FALSE(processor->audioBufferCallback());

    backend->failStart = true;
    auto failed = processor->startStreamingRecordingLive();
    auto end = failed->next();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().message, "The device is busy.");

    auto noInput = AudioProcessor::make()->startRecordingLive();
    ASSERT_FALSE(noInput);
    EXPECT_EQ(WhisperError::from(noInput.error())->errorCase(), WhisperError::Case::microphoneUnavailable);
}

TEST(AudioInputConfigTest, ChannelModeJsonForm) {
    using coding::Json;
    EXPECT_EQ(ChannelMode::specificChannel(1).toJson().dump(), R"({"specificChannel":{"_0":1}})");
    EXPECT_EQ(ChannelMode::sumChannels().toJson().dump(), R"({"sumChannels":{}})");
    EXPECT_EQ(ChannelMode::sumChannels(std::vector<int>{0, 2}).toJson().dump(),
              R"({"sumChannels":{"_0":[0,2]}})");
    for (const auto& mode : {ChannelMode::specificChannel(2), ChannelMode::sumChannels(),
                             ChannelMode::sumChannels(std::vector<int>{})})
        EXPECT_EQ(ChannelMode::fromJson(Json::parse(mode.toJson().dump())).value(), mode);
    for (const char* bad : {R"({})", R"({"other":{}})", R"({"sumChannels":{},"specificChannel":{"_0":1}})"}) {
        auto decoded = ChannelMode::fromJson(Json::parse(bad));
        ASSERT_FALSE(decoded) << bad;
        EXPECT_EQ(decoded.error().message, "Invalid number of keys found, expected one.");
    }
    EXPECT_FALSE(ChannelMode::fromJson(Json::parse(R"({"specificChannel":{}})")));
}

} // namespace
} // namespace talvora::murmant
