// A whole dictation through the real application: hold the shortcut, speak, let go, and the words are
// in the field in front, the clipboard holds what it held before, and the run is in the history with
// its recording. The speech analyser may mishear the sentence: only non-empty text is expected. The
// shortcut held again while the text is still on its way starts nothing, and the text waits for the key.
#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

namespace talvora::testing {
namespace {

// The cleanup mode the dictation runs with: the default (smart cleanup, which falls back to the rule-based
// steps where no on-device model exists) and the rule-based steps alone.
class DictationEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(DictationEndToEnd, HeldShortcutPastesSpeechRestoresClipboardAndKeepsTheRun) {
    std::vector<std::pair<std::string, Value>> settings;
    if (std::string(GetParam()) != "default")
        settings.emplace_back("smart_cleanup_mode", std::string(GetParam()));
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, settings);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    ASSERT_EQ(harness->fieldText(), std::optional<std::string>(""));

    std::string failure;
    ASSERT_TRUE(harness->startRecording(failure)) << failure << "\n" << app.tail();
    ASSERT_TRUE(harness->speak()) << "paplay could not play the sentence";
    ASSERT_TRUE(harness->pressHoldKey(false));

    std::string pasted;
    ASSERT_TRUE(waitUntil(
        std::chrono::seconds(60),
        [&] {
            pasted = harness->fieldText().value_or("");
            return !pasted.empty();
        },
        std::chrono::milliseconds(20)))
        << "no text arrived in the field\n"
        << app.tail();
    EXPECT_FALSE(std::filesystem::exists(harness->recordingFlag()));

    // The dictation took the clipboard only to paste; a moment later it holds the earlier text again.
    std::optional<std::string> clipboard;
    EXPECT_TRUE(waitUntil(
        std::chrono::seconds(10),
        [&] {
            clipboard = harness->clipboardText();
            return clipboard == std::string(DictationHarness::kClipboardBefore);
        },
        std::chrono::milliseconds(50)))
        << "the clipboard holds \"" << clipboard.value_or("(nothing)") << "\"";

    std::vector<HistoryRow> rows;
    ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] {
        rows = harness->history();
        return !rows.empty();
    }));
    ASSERT_EQ(rows.size(), 1u);
    const HistoryRow& run = rows.front();
    EXPECT_FALSE(run.rawTranscript.empty());
    // The field holds exactly what the run produced (a finished sentence gets a space after it).
    EXPECT_EQ(trimmed(pasted), trimmed(run.postProcessedTranscript)) << run.postProcessingStatus;
    ASSERT_TRUE(run.audioFileName.has_value());
    const auto wav = harness->audioDirectory() / *run.audioFileName;
    ASSERT_TRUE(std::filesystem::exists(wav)) << wav;
    // 16 kHz mono 16-bit: the sentence lasts about 3 s, so well over a second of audio was kept.
    const std::string header = readFile(wav).substr(0, 12);
    EXPECT_EQ(header.substr(0, 4), "RIFF");
    EXPECT_EQ(header.substr(8, 4), "WAVE");
    EXPECT_GT(std::filesystem::file_size(wav), 44u + 32000u);

    EXPECT_FALSE(app.exited()) << app.tail();
}

// The user lets go and, before the text is in, holds the shortcut again. Only one dictation is worked on at
// a time: the second hold records nothing and says so. Smart cleanup's answer (the development build's
// stand-in model) is held back until the key is down again, so the text is ready while our shortcut's grab
// has the keyboard: it waits for the release and then lands once, in the field.
TEST(DictationHeldAgainEndToEnd, TheSecondHoldStartsNothingAndTheTextLandsOnItsRelease) {
    TempDir folder;
    const auto reply = folder / "model-reply.txt";
    DictationHarness::Options options;
    options.settings = {{"smart_cleanup_mode", std::string("smart")}};
    options.modelReplyFile = reply; // not written yet: the answer waits for it
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    ASSERT_EQ(harness->fieldText(), std::optional<std::string>(""));

    std::string failure;
    const size_t from = app.lineCount();
    ASSERT_TRUE(harness->startRecording(failure)) << failure << "\n" << app.tail();
    ASSERT_TRUE(harness->speak()) << "paplay could not play the sentence";
    ASSERT_TRUE(harness->pressHoldKey(false));
    ASSERT_TRUE(
        app.waitForLine("waiting for the model's answer to be written", std::chrono::seconds(60), from))
        << app.tail();

    const size_t heldAgainAt = app.lineCount();
    ASSERT_TRUE(harness->pressHoldKey(true));
    ASSERT_TRUE(app.waitForLine("a new dictation cannot start while the last one is transcribed",
                                std::chrono::seconds(15), heldAgainAt))
        << "the second hold was not refused\n"
        << app.tail();
    EXPECT_FALSE(std::filesystem::exists(harness->recordingFlag())) << "the second hold started a recording";

    // The model answers while the key is down (the file is renamed into place, so it is read whole).
    writeFile(folder / "model-reply.part", "Held back until the key was down again.");
    std::filesystem::rename(folder / "model-reply.part", reply);
    ASSERT_TRUE(
        app.waitForLine("our shortcut is held again and its grab has the keyboard; the dictation waits",
                        std::chrono::seconds(60), heldAgainAt))
        << "the delivery did not wait for the held shortcut\n"
        << app.tail();
    EXPECT_TRUE(app.linesContaining("paste keys posted", from).empty())
        << "a paste was reported while our shortcut's grab had the keyboard\n"
        << app.tail();
    EXPECT_EQ(harness->fieldText(), std::optional<std::string>(""));

    const size_t releasedAt = app.lineCount();
    ASSERT_TRUE(harness->pressHoldKey(false));
    std::string pasted;
    ASSERT_TRUE(waitUntil(
        std::chrono::seconds(30),
        [&] {
            pasted = harness->fieldText().value_or("");
            return !pasted.empty();
        },
        std::chrono::milliseconds(20)))
        << "no text arrived in the field after the release\n"
        << app.tail();
    EXPECT_EQ(app.linesContaining("paste keys posted", releasedAt).size(), 1u) << app.tail();
    EXPECT_FALSE(std::filesystem::exists(harness->recordingFlag()));
    std::vector<HistoryRow> rows;
    ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] {
        rows = harness->history();
        return !rows.empty();
    }));
    EXPECT_EQ(rows.size(), 1u) << "the second hold left a run of its own";
    EXPECT_EQ(trimmed(pasted), trimmed(rows.front().postProcessedTranscript));
    EXPECT_FALSE(app.exited()) << app.tail();
}

INSTANTIATE_TEST_SUITE_P(CleanupModes, DictationEndToEnd, ::testing::Values("default", "basic"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace talvora::testing
