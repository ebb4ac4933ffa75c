// The microphone taken away in the middle of a dictation, through the real application and the test
// script's sound server: the virtual microphone's module is unloaded while the user speaks. What was
// said until then is in the history with its audio, under a header that covers every sample, and the
// application takes the next dictation as usual once the microphone is back.
#include "Transcription/WavFileReader.h"
#include "e2e/DictationHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace talvora::testing {
namespace {

using ::testing::HasSubstr;

// One loaded module of the sound server.
struct SoundServerModule {
    std::string index;
    std::string name;
    std::vector<std::string> arguments;
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The module that makes the source `sourceName`, from `pactl list short modules` (index, name and
// arguments, separated by tabs).
std::optional<SoundServerModule> moduleMakingSource(const std::string& sourceName) {
    std::string listing;
    if (runProgram({"pactl", "list", "short", "modules"}, &listing) != 0) return std::nullopt;
    for (const auto& line : split(listing, '\n')) {
        const auto fields = split(line, '\t');
        if (fields.size() < 3) continue;
        const auto arguments = split(fields[2], ' ');
        if (std::find(arguments.begin(), arguments.end(), "source_name=" + sourceName) != arguments.end())
            return SoundServerModule{fields[0], fields[1], arguments};
    }
    return std::nullopt;
}

// Unloads a source's module and, whatever happens in the test, loads it again and makes it the default
// source once more, so the tests after this one find the sound server as the test script made it.
class UnpluggedSource {
public:
    UnpluggedSource(std::string source, SoundServerModule module)
        : source_(std::move(source)), module_(std::move(module)) {}
    ~UnpluggedSource() { plugBackIn(); }
    UnpluggedSource(const UnpluggedSource&) = delete;
    UnpluggedSource& operator=(const UnpluggedSource&) = delete;

    bool unplug() {
        unplugged_ = runProgram({"pactl", "unload-module", module_.index}) == 0;
        return unplugged_;
    }
    bool plugBackIn() {
        if (!unplugged_) return true;
        unplugged_ = false;
        std::vector<std::string> load{"pactl", "load-module", module_.name};
        load.insert(load.end(), module_.arguments.begin(), module_.arguments.end());
        const bool loaded = runProgram(load) == 0;
        return runProgram({"pactl", "set-default-source", source_}) == 0 && loaded;
    }

private:
    std::string source_;
    SoundServerModule module_;
    bool unplugged_ = false;
};

std::uint32_t le32(const std::string& bytes, size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

TEST(MicrophoneLostEndToEnd, TheSpeechBeforeTheMicrophoneWentIsKeptForARetry) {
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    auto module = moduleMakingSource("virtmic");
    ASSERT_TRUE(module) << "the test script's virtual microphone \"virtmic\" is not loaded";
    UnpluggedSource microphone("virtmic", *module);

    std::string failure;
    const size_t logFrom = app.lineCount();
    // Nothing can be recorded before the key goes down; when the stream opened after that is only seen
    // by polling, later on a busy machine, so the press bounds the recording's length from above.
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(harness->startRecording(failure)) << failure << "\n" << app.tail();
    ChildProcess player({"paplay", "--device=speaker", spokenAudio()->file16k.string()});
    ASSERT_TRUE(player.started());
    // A source that was idle takes a while to deliver; the speech counts from the moment it is heard.
    ASSERT_TRUE(app.waitForLine("first real audio", std::chrono::seconds(10), logFrom)) << app.tail();
    // The user speaks for 1.2 s more; then the microphone goes while the shortcut is still held.
    const auto heard = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(microphone.unplug());
    const auto unplugged = std::chrono::steady_clock::now();

    const auto failed =
        app.waitForLine("recording failed: The microphone \u201C", std::chrono::seconds(10), logFrom);
    ASSERT_TRUE(failed) << "the application did not notice the microphone going\n" << app.tail();
    EXPECT_THAT(failed->text, HasSubstr("\u201D was disconnected."));
    const auto keptLine = app.waitForLine("kept for a retry as ", std::chrono::seconds(10), logFrom);
    EXPECT_TRUE(keptLine) << app.tail();
    ASSERT_TRUE(harness->pressHoldKey(false));

    std::vector<HistoryRow> rows;
    ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] {
        rows = harness->history();
        return !rows.empty();
    })) << "no history entry for the failed dictation\n"
        << app.tail();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_THAT(rows[0].postProcessingStatus, ::testing::StartsWith("Error: The microphone \u201C"));
    EXPECT_THAT(rows[0].postProcessingStatus, ::testing::EndsWith("\u201D was disconnected."));
    EXPECT_EQ(rows[0].rawTranscript, "");
    ASSERT_TRUE(rows[0].audioFileName);

    // The kept audio: a WAV file whose header covers exactly the samples in it, about as long as the
    // microphone recorded, with the speech in it.
    const auto wav = harness->audioDirectory() / *rows[0].audioFileName;
    ASSERT_TRUE(std::filesystem::exists(wav)) << wav;
    // The log names that file, where it is, and no file that is gone.
    if (keptLine) {
        EXPECT_THAT(keptLine->text, ::testing::EndsWith("kept for a retry as " + wav.string()));
    }
    EXPECT_TRUE(app.linesContaining("audio kept at", logFrom).empty()) << app.tail();
    const std::string bytes = readFile(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    auto audio = WavFileReader::read(wav);
    ASSERT_TRUE(audio) << audio.error().message;
    EXPECT_EQ(audio->format, (AudioStreamFormat{AudioSampleType::Int16, 16000, 1, true, {}}));
    const auto secondsBetween = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    const double seconds = double(audio->frameCount) / 16000.0;
    EXPECT_GT(seconds, secondsBetween(heard, unplugged) - 0.1);
    EXPECT_LT(seconds, secondsBetween(pressed, unplugged) + 0.1);
    int peak = 0;
    for (size_t i = 0; i + 1 < audio->data.size(); i += 2) {
        std::int16_t sample = 0;
        std::memcpy(&sample, audio->data.data() + i, 2);
        peak = std::max(peak, std::abs(int(sample)));
    }
    EXPECT_GT(peak, 3000) << "the speech played before the microphone went is not in the kept audio";
    EXPECT_FALSE(std::filesystem::exists(harness->recordingFlag()));

    // With the microphone back, the next dictation records again.
    player.wait();
    ASSERT_TRUE(microphone.plugBackIn());
    ASSERT_TRUE(harness->startRecording(failure)) << failure << "\n" << app.tail();
    ASSERT_TRUE(harness->pressHoldKey(false));
    EXPECT_FALSE(app.exited()) << app.tail();
}

} // namespace
} // namespace talvora::testing
