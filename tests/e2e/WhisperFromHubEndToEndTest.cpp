// A new user picks Whisper: the application, with default settings except the hub address (a local hub
// serving a small random model in the standard checkpoint layout), downloads the default variant with
// progress, converts and loads it, and then dictates through it into a GTK text view. Random weights say
// nothing sensible: the test checks that the dictations go through Whisper and that whatever the road
// decides arrives, not the words. It prints the time from releasing the shortcut to the text arriving for
// the first dictation after the download and for a warm second one.
#include "KeldrinCore/ModelHubClient.h"
#include "platform/ml/WhisperCheckpointConverter.h"
#include "support/FakeModelHub.h"
#include "support/StandardCheckpointFixtures.h"

#include "e2e/DictationHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace talvora::testing {
namespace {

const std::string kHubCheckpoint = "openai/whisper-small"; // the default Whisper variant's checkpoint
const std::string kHubVariant = "openai_whisper-small";

TEST(WhisperFromHubEndToEnd, AFreshlyDownloadedCheckpointIsConvertedLoadedAndDictatedThrough) {
    FakeModelHub hub;
    if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    TempDir checkpoint;
    auto written = writeStandardCheckpoint(checkpoint.path(), smallStandardDimensions(), 11);
    if (!written) GTEST_SKIP() << written.error().message;
    for (const auto& file : WhisperCheckpointConverter::checkpointFiles())
        hub.addFile(kHubCheckpoint, file, readFile(checkpoint.path() / file), file == "model.safetensors");
    ScopedEnvironment endpoint(keldrin::ModelHubClient::kEndpointVariable, hub.endpoint());

    DictationHarness::Options options;
    options.target = TargetApplication::GtkTextView;
    options.settings.emplace_back("transcription_engine", std::string("whisper"));
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();

    // Downloaded with progress, converted, loaded.
    ASSERT_TRUE(app.waitForLine("loaded " + kHubVariant, std::chrono::seconds(180))) << app.tail();
    // Progress names the model as the settings list it.
    EXPECT_FALSE(app.linesContaining("Whisper: Downloading Whisper Small").empty()) << app.tail();
    EXPECT_FALSE(app.linesContaining("Whisper: Converting Whisper Small").empty()) << app.tail();
    EXPECT_FALSE(app.linesContaining("Whisper: Loading Whisper Small").empty()) << app.tail();
    EXPECT_GT(hub.storage().requests().size(), 0u); // the weights came from the hub's storage host
    const size_t loadedAt = app.lineCount();

    std::vector<double> seconds;
    for (int run = 1; run <= 2; ++run) {
        const size_t runsBefore = harness->history().size();
        std::string failure;
        DictationHarness::DictationTimes times;
        auto text = harness->dictate(failure, &times);
        // Either something was pasted, or the run was stored with nothing to paste (random weights may
        // decode to nothing): both are the road's own decisions. A run that never ended is a failure.
        std::vector<HistoryRow> rows;
        ASSERT_TRUE(waitUntil(std::chrono::seconds(10),
                              [&] {
                                  rows = harness->history();
                                  return rows.size() > runsBefore;
                              }))
            << "run " << run << ": " << failure;
        if (text) {
            seconds.push_back(std::chrono::duration<double>(times.arrived - times.released).count());
            std::cout << "dictation " << run << " pasted \"" << text->substr(0, 40) << "…\" in "
                      << seconds.back() << " s\n";
        } else {
            std::cout << "dictation " << run << " pasted nothing: \"" << rows.front().rawTranscript << "\"\n";
        }
    }
    // Every dictation went through Whisper: the speech analyser never stood in.
    EXPECT_TRUE(app.linesContaining("falling back to", loadedAt).empty()) << app.tail();
    if (seconds.size() == 2)
        std::cout << "first dictation after the download: " << seconds[0] << " s, warm: " << seconds[1]
                  << " s\n";
}

} // namespace
} // namespace talvora::testing
