// The on-device language model as a user gets it, on the running application: in Settings ▸ Voice &
// Cleanup the lighter model's Download button is clicked with the test display's pointer, its row shows
// the download going on and then the model ready, and a dictation with smart cleanup goes through that
// model. The model is a tiny random one in the standard checkpoint layout (config.json, model.safetensors,
// tokenizer.json, tokenizer_config.json, generation_config.json), served by a local hub on 127.0.0.1 that
// sends the weights slowly enough for the progress to be seen. Its answers are nonsense: the cleanup's own
// checks may turn them down, and then the run's status names that check. What counts is that the model
// was asked and answered (not the quiet fallback of a machine with no model) and that the main thread
// kept running throughout.
#include "KeldrinCore/ModelHubClient.h"
#include "platform/ml/DecoderCheckpointWriter.h"
#include "postprocessing/LanguageModelLibrary.h"
#include "support/ChatModelFixtures.h"
#include "support/FakeModelHub.h"

#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

const std::string kModel = "Qwen/Qwen2.5-0.5B-Instruct";
// The application reports every stretch of main-thread work over 100 ms. From the click on Download to
// the pasted dictation nothing may hold it longer than a user would take for a hang (the dictation tests'
// limit).

// A Qwen2-shaped model small enough to answer a cleanup request in well under its time-out on a shared
// machine: grouped-query attention, biases on the query/key/value projections, tied embeddings. The
// window is as long as the real model's, since the cleanup instructions take several thousand tokens of
// the fixtures' small vocabulary.
Result<void, Error> writeTinyModel(const std::filesystem::path& folder) {
    const auto files = writeChatModelFiles(folder, ChatModelFamily::qwen2);
    DecoderCheckpointWriter::Options options;
    options.config.modelType = "qwen2";
    options.config.hiddenSize = 64;
    options.config.intermediateSize = 96;
    options.config.layers = 2;
    options.config.heads = 4;
    options.config.kvHeads = 2;
    options.config.headDim = 16;
    options.config.vocabSize = files.vocabularySize;
    options.config.tieWordEmbeddings = true;
    options.config.qkvBias = true;
    options.config.maxPositions = 32768;
    options.seed = 11;
    auto written = DecoderCheckpointWriter::write(folder, options);
    if (!written) return written;
    // The rows of the special tokens and of the tokens of white space alone in the (tied) embedding made
    // zero: their logits stay at zero while the other tokens' spread on both sides of it, so the greedy
    // answer neither stops at once nor runs on in blanks, and the cleanup gets text to check.
    std::fstream weights(folder / "model.safetensors", std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t headerSize = 0;
    weights.read(reinterpret_cast<char*>(&headerSize), sizeof headerSize);
    std::string header(headerSize, '\0');
    weights.read(header.data(), static_cast<std::streamsize>(headerSize));
    const auto layout = nlohmann::json::parse(header, nullptr, false);
    const char* kEmbedding = "model.embed_tokens.weight";
    if (!weights || !layout.contains(kEmbedding) || layout[kEmbedding]["dtype"] != "F16")
        return fail(Error("test", 1, "the checkpoint has no F16 embedding to edit"));
    const auto begin = layout[kEmbedding]["data_offsets"][0].get<std::uint64_t>();
    const std::size_t rowBytes = std::size_t(options.config.hiddenSize) * 2;
    std::vector<int> silent;
    for (const auto& [name, id] : files.specialIds) silent.push_back(id);
    std::set<std::string> blanks;
    for (char blank : {' ', '\t', '\n', '\r', '\v', '\f'})
        blanks.insert(byteLevelText(std::string(1, blank)));
    for (const auto& [token, id] : files.tokenizer["model"]["vocab"].items()) {
        bool blank = !token.empty();
        for (std::size_t at = 0; blank && at < token.size(); at += 2)
            blank = blanks.count(token.substr(at, 2)) > 0;
        if (blank) silent.push_back(id.get<int>());
    }
    const std::string zeros(rowBytes, '\0');
    for (int id : silent) {
        weights.seekp(static_cast<std::streamoff>(8 + headerSize + begin + std::uint64_t(id) * rowBytes));
        weights.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    if (!weights) return fail(Error("test", 2, "cannot edit the checkpoint's embedding"));
    return {};
}

bool partway(int percent) { return percent > 0 && percent < 100; }

TEST(LanguageModelEndToEnd, ALanguageModelDownloadedFromTheSettingsCleansUpTheNextDictation) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    const LanguageModelCatalog::Entry* entry = LanguageModelCatalog::find(kModel);
    ASSERT_TRUE(entry) << kModel << " is not in the catalogue";

    FakeModelHub hub;
    if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    TempDir checkpoint;
    auto written = writeTinyModel(checkpoint.path());
    ASSERT_TRUE(written) << written.error().message;
    const std::vector<std::string> served{"config.json", "generation_config.json", "model.safetensors",
                                          "tokenizer.json", "tokenizer_config.json"};
    for (const auto& file : served)
        hub.addFile(kModel, file, readFile(checkpoint.path() / file), file == "model.safetensors");
    // The weights take about four seconds to come: long enough to see the row count up on a loaded
    // machine, short for a test.
    const std::string weights = readFile(checkpoint.path() / "model.safetensors");
    hub.storage().setBodyRate(std::max<std::size_t>(weights.size() / 4, 4096));
    ScopedEnvironment endpoint(keldrin::ModelHubClient::kEndpointVariable, hub.endpoint());

    DictationHarness::Options options;
    options.settings = {{"smart_cleanup_mode", std::string("smart")}};
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";
    // Nothing is fetched before the user asks for a model.
    EXPECT_TRUE(hub.hub().requests().empty()) << "the application went to the hub on its own";

    std::string failure;
    const auto settingsWindow = openSettingsTab(*harness, ui, "Voice & Cleanup", failure);
    ASSERT_TRUE(settingsWindow) << failure;
    auto inSettings = [&](UiQuery query) { return within(std::move(query), *settingsWindow); };
    UiQuery frame;
    frame.role = "frame";
    auto window = ui.waitFor(inSettings(frame), seconds(5));
    ASSERT_TRUE(window);
    // The wheel turns over the page, right of the sidebar.
    const int pageX = window->x + window->width * 2 / 3, pageY = window->y + window->height / 2;

    // The model's row in the language-model picker: its title, and the Download button beside it.
    const UiQuery download = inSettings(button("Download " + entry->title));
    auto offered = ui.scrollTo(download, pageX, pageY);
    ASSERT_TRUE(offered) << "no Download button for " << entry->title << "; on screen:\n" << ui.dump();
    UiQuery titleQuery = labelled(entry->title);
    titleQuery.role = "label";
    auto title = ui.nearest(*offered, inSettings(titleQuery));
    ASSERT_TRUE(title) << ui.dump();
    auto notDownloaded = ui.nearest(*title, inSettings(labelled("Not downloaded")));
    ASSERT_TRUE(notDownloaded) << ui.dump();
    EXPECT_LT(std::abs(notDownloaded->centreY() - title->centreY()), 40) << ui.dump();

    const size_t linesBeforeDownload = app.lineCount();
    ui.click(*offered);
    // Chosen and asked for at once.
    EXPECT_TRUE(waitUntil(
        seconds(5),
        [&] {
            SettingsStore defaults(harness->defaultsFile());
            return defaults.stringValue(LanguageModelLibrary::kSelectedModelKey) == kModel &&
                   defaults.boolValue(LanguageModelLibrary::kRequestedKey) == true;
        },
        std::chrono::milliseconds(100)))
        << readFile(harness->defaultsFile());

    // The row counts up ("Downloading… 42%" over a progress bar) until the model is loaded, then says
    // it is ready. Every status the row showed is kept, in order, for the failure message and the log.
    const std::string downloading = "Downloading\u2026 ";
    std::vector<std::string> statuses;
    std::set<int> percentages;
    bool barSeen = false;
    const bool ready = UiDriver::poll(seconds(90), [&] {
        const auto elements = ui.elements();
        std::optional<UiElement> readyLabel;
        for (const auto& element : elements) {
            if (element.windowObject != *settingsWindow || !element.onScreen()) continue;
            if (element.role == "progress bar") barSeen = true;
            const bool isStatus = element.name.starts_with(downloading) || element.name == "Loading\u2026" ||
                                  element.name == "Downloaded" || element.name == "Ready" ||
                                  element.name.starts_with("Failed");
            // Only the status line of this model's row (the rows are stacked one above the other).
            if (!isStatus || std::abs(element.centreY() - title->centreY()) > 40) continue;
            if (statuses.empty() || statuses.back() != element.name) statuses.push_back(element.name);
            if (element.name.starts_with(downloading)) {
                const int percent = std::atoi(element.name.c_str() + downloading.size());
                if (partway(percent) && std::none_of(percentages.begin(), percentages.end(), partway))
                    harness->saveScreenshot("language-model-downloading");
                percentages.insert(percent);
            }
            if (element.name == "Ready") readyLabel = element;
        }
        if (!readyLabel) {
            // The row may have moved: look for its title again.
            if (auto moved = ui.find(inSettings(titleQuery)))
                title = moved;
            else if (auto found = ui.scrollTo(inSettings(titleQuery), pageX, pageY))
                title = found;
        }
        return readyLabel.has_value() || (!statuses.empty() && statuses.back().starts_with("Failed"));
    });
    std::string seen;
    for (const auto& status : statuses) seen += (seen.empty() ? "" : " → ") + status;
    std::cout << "the row showed: " << seen << "\n";
    ASSERT_TRUE(ready && statuses.back() == "Ready")
        << "the model never showed as ready; the row showed: " << seen << "\non screen:\n"
        << ui.dump() << app.tail();
    EXPECT_TRUE(std::any_of(percentages.begin(), percentages.end(), partway))
        << "the row never showed the download part of the way through; it showed: " << seen;
    EXPECT_TRUE(barSeen) << "no progress bar showed during the download";
    harness->saveScreenshot("language-model-ready");

    // The weights came from the hub's storage host and are kept whole where the application looks.
    EXPECT_GT(hub.storage().requests().size(), 0u);
    HubLanguageModelStorage storage(harness->dataHome() / "Talvora" / "LanguageModels");
    const auto folder = storage.installedFolder(kModel);
    ASSERT_TRUE(folder) << "the model is not in the data folder";
    for (const auto& file : served)
        EXPECT_EQ(readFile(*folder / file), readFile(checkpoint.path() / file)) << file;
    EXPECT_TRUE(app.linesContaining("loading the language model " + kModel + " failed").empty());

    // One dictation with smart cleanup into the field in front.
    ASSERT_TRUE(harness->activateTarget()) << "the text field did not become the active window";
    const size_t linesBeforeDictation = app.lineCount();
    const size_t runsBefore = harness->history().size();
    const auto text = harness->dictate(failure);
    ASSERT_TRUE(text) << failure;
    std::cout << "pasted: \"" << *text << "\"\n";
    std::vector<HistoryRow> runs;
    ASSERT_TRUE(waitUntil(seconds(10), [&] {
        runs = harness->history();
        return runs.size() > runsBefore;
    })) << "the run is not in the history";
    const HistoryRow& run = runs.front();
    std::cout << "raw transcript: \"" << run.rawTranscript << "\"\npost-processing status: \""
              << run.postProcessingStatus << "\"\n";
    for (const auto& fragment : {"smart cleanup", "dictation timings"})
        for (const auto& line : app.linesContaining(fragment, linesBeforeDictation))
            std::cout << "log: " << line << "\n";

    // The model answered: either its text passed the cleanup's checks, or the checks turned it down (a
    // random model's text fails them as a rule) and the rule-based text was pasted instead. Not the quiet
    // path of a machine without a model, and not a model that never answered (a time-out) or broke.
    const std::string& status = run.postProcessingStatus;
    const bool cleanedByModel = status.starts_with("Smart on-device cleanup succeeded");
    const bool answerTurnedDown = status.find("Smart cleanup output was rejected: ") != std::string::npos;
    EXPECT_TRUE(cleanedByModel || answerTurnedDown)
        << "the run did not go through the language model: \"" << status << "\"\n"
        << app.tail();
    EXPECT_TRUE(app.linesContaining("On-device smart cleanup unavailable", linesBeforeDictation).empty());
    if (cleanedByModel) {
        EXPECT_EQ(*text, run.postProcessedTranscript);
    }
    if (answerTurnedDown) {
        // The log says which check turned the answer down.
        EXPECT_FALSE(
            app.linesContaining("On-device smart cleanup failed: Smart cleanup", linesBeforeDictation)
                .empty())
            << app.tail();
    }

    // The main thread kept running: the download, the load and the model's answer all ran off it.
    long longestAfterClick = 0;
    for (const auto& line : app.linesContaining(DictationHarness::kStallLine, linesBeforeDownload))
        longestAfterClick = std::max(longestAfterClick, stallMilliseconds(line));
    const auto longest = harness->longestStall();
    std::cout << "main thread longest stall since the click on Download: " << longestAfterClick
              << " ms; in the whole run: " << (longest ? std::to_string(*longest) + " ms" : "no answer")
              << "\n";
    for (const auto& line : harness->stalls()) std::cout << line << "\n";
    EXPECT_LE(longestAfterClick, DictationHarness::kLongestAcceptableStallMs);
    EXPECT_TRUE(longest.has_value()) << "the application did not report its main thread's longest stall";
}

} // namespace
} // namespace talvora::testing
