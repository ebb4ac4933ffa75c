// A Whisper model downloaded and deleted from the Language & Model settings, worked with the pointer and
// keyboard of the test display: the settings window is opened from the status icon's menu, the model's
// "Download & Use" is clicked, the row shows the download going on and then "Downloaded", and its trash
// button, confirmed, deletes the model's folder. The hub is a local one on 127.0.0.1 that sends slowly
// enough for the progress to be seen, serving random weights in the standard checkpoint layout, sized so
// the converted model counts as downloaded (at least 70 % of the catalogue's size for the model).
#include "KeldrinCore/ModelHubClient.h"
#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelPaths.h"
#include "platform/ml/WhisperCheckpointConverter.h"
#include "support/FakeModelHub.h"
#include "support/StandardCheckpointFixtures.h"

#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

const std::string kVariant = "openai_whisper-base";
const std::string kSource = "openai/whisper-base";
// Sends the weights (116 MB) in about three and a half seconds: long enough to see the download going on
// even on a loaded machine, short for a test.
constexpr std::size_t kHubBytesPerSecond = 32u << 20;

// Random weights in the layout of the published checkpoints, with the width of the real base model and
// one layer on each side: converted to F16 they take a little more than 70 % of the base model's size.
WhisperDimensions downloadedAsBaseDimensions() {
    auto dims = smallStandardDimensions();
    dims.nAudioState = dims.nTextState = 768;
    dims.nAudioHead = dims.nTextHead = 12;
    return dims;
}

// The Language & Model settings, opened from the status icon's menu, and the Whisper model's row there.
struct ModelRow {
    AtSpiObject settingsWindow;
    LocalModel model;
    UiQuery technicalLine;
    UiQuery rowTitle;
    int pageX = 0, pageY = 0;

    UiQuery inSettings(UiQuery query) const { return within(std::move(query), settingsWindow); }

    // Opens the settings at the row of the model and clicks its "Download & Use".
    static std::optional<ModelRow> downloadClicked(DictationHarness& harness, UiDriver& ui,
                                                   std::string& failure) {
        const auto settingsWindow = openSettingsTab(harness, ui, "Language & Model", failure);
        if (!settingsWindow) return std::nullopt;
        const auto catalogued = LocalModelCatalog::model(TranscriptionEngineID::Whisper, kVariant);
        if (!catalogued) {
            failure = kVariant + " is not in the catalogue";
            return std::nullopt;
        }
        ModelRow row{*settingsWindow, *catalogued, {}, {}};
        auto window = ui.waitFor(row.inSettings([] {
            UiQuery frame;
            frame.role = "frame";
            return frame;
        }()),
                                 seconds(5));
        if (!window) {
            failure = "the settings window has no frame";
            return std::nullopt;
        }
        // The wheel turns over the page, right of the sidebar.
        row.pageX = window->x + window->width * 2 / 3;
        row.pageY = window->y + window->height / 2;
        // A row: its title (the model's persona), its action button beside it, and at its foot the line
        // that names the model. The whole row is on screen once that line is.
        row.technicalLine.nameContains = row.model.displayName + " · ";
        row.technicalLine = row.inSettings(row.technicalLine);
        row.rowTitle = row.inSettings(labelled(row.model.personaTitle));
        auto footer = ui.scrollTo(row.technicalLine, row.pageX, row.pageY);
        auto title = footer ? ui.nearest(*footer, row.rowTitle) : std::nullopt;
        auto download = title ? ui.nearest(*title, row.inSettings(button("Download & Use"))) : std::nullopt;
        if (!download) {
            failure = "no \"Download & Use\" by " + row.model.displayName + "; on screen:\n" + ui.dump();
            return std::nullopt;
        }
        ui.click(*download);
        return row;
    }
};

TEST(ModelDownloadEndToEnd, AWhisperModelIsDownloadedWithProgressAndDeletedAfterConfirmation) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    FakeModelHub hub;
    if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    TempDir checkpoint;
    auto written = writeStandardCheckpoint(checkpoint.path(), downloadedAsBaseDimensions(), 17,
                                           SafeTensorsFile::DType::F16);
    if (!written) GTEST_SKIP() << written.error().message;
    for (const auto& file : WhisperCheckpointConverter::checkpointFiles())
        hub.addFile(kSource, file, readFile(checkpoint.path() / file), file == "model.safetensors");
    hub.storage().setBodyRate(kHubBytesPerSecond);
    ScopedEnvironment endpoint(keldrin::ModelHubClient::kEndpointVariable, hub.endpoint());

    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    const auto row = ModelRow::downloadClicked(*harness, ui, failure);
    ASSERT_TRUE(row) << failure;
    const LocalModel& model = row->model;
    const UiQuery& technicalLine = row->technicalLine;
    const UiQuery& rowTitle = row->rowTitle;
    const int pageX = row->pageX, pageY = row->pageY;
    auto inSettings = [&](UiQuery query) { return row->inSettings(std::move(query)); };
    // Chosen at once, before anything is downloaded.
    EXPECT_TRUE(waitUntil(
        seconds(5),
        [&] {
            SettingsStore defaults(harness->defaultsFile());
            return defaults.stringValue("transcription_engine") == std::string("whisper") &&
                   defaults.stringValue("whisper_model_variant") == kVariant;
        },
        std::chrono::milliseconds(100)))
        << readFile(harness->defaultsFile());

    // The row tells how far the download is ("Downloading Whisper Base (42%)") until the model is ready,
    // then calls it downloaded. The list may reorder as the model becomes downloaded: the row is looked
    // for again when it is out of sight.
    const std::string downloading = "Downloading " + model.displayName + " (";
    const UiQuery trash = inSettings(button("Delete " + model.displayName));
    std::set<int> percentages; // seen on the row while the weights came in
    const bool finished = UiDriver::poll(seconds(60), [&] {
        const auto elements = ui.elements();
        auto find = [&](const UiQuery& query) -> std::optional<UiElement> {
            for (const auto& element : elements)
                if (query.matches(element)) return element;
            return std::nullopt;
        };
        for (const auto& element : elements) {
            if (element.windowObject != row->settingsWindow || !element.onScreen() ||
                !element.name.starts_with(downloading))
                continue;
            const int percent = std::atoi(element.name.c_str() + downloading.size());
            if (percent > 0 && percent < 100 && percentages.empty())
                harness->saveScreenshot("model-download-progress");
            percentages.insert(percent);
        }
        auto bin = find(trash);
        if (bin) {
            // Its tag says so, on the same row.
            auto tag = ui.nearest(*bin, inSettings(labelled("Downloaded")));
            return tag && std::abs(tag->centreY() - bin->centreY()) < 40;
        }
        if (!find(technicalLine)) ui.scrollTo(technicalLine, pageX, pageY);
        return false;
    });
    const auto partway =
        std::find_if(percentages.begin(), percentages.end(), [](int p) { return p > 0 && p < 100; });
    EXPECT_NE(partway, percentages.end()) << "the row never showed the download part of the way through";
    ASSERT_TRUE(finished) << "the model never showed as downloaded; on screen:\n" << ui.dump() << app.tail();
    harness->saveScreenshot("model-downloaded");
    EXPECT_TRUE(app.waitForLine("loaded " + kVariant, seconds(30))) << app.tail();
    EXPECT_GT(hub.storage().requests().size(), 0u); // the weights came from the hub's storage host

    const LocalModelPaths paths(harness->dataHome());
    const auto folder = paths.modelFolder(TranscriptionEngineID::Whisper, kVariant);
    ASSERT_TRUE(folder) << "the converted model is not in the data folder";
    EXPECT_TRUE(paths.isInstalled(TranscriptionEngineID::Whisper, kVariant));

    // The trash button asks first: "Cancel" keeps the model, "Delete" removes it.
    const UiQuery question = inSettings(labelled("Delete " + model.displayName + "?"));
    ASSERT_TRUE(ui.click(trash, seconds(10), failure)) << failure;
    ASSERT_TRUE(ui.waitFor(question, seconds(10))) << "no confirmation; on screen:\n" << ui.dump();
    ASSERT_TRUE(ui.click(inSettings(button("Cancel")), seconds(5), failure)) << failure;
    EXPECT_TRUE(ui.waitUntilGone(question, seconds(5))) << ui.dump();
    EXPECT_TRUE(std::filesystem::exists(*folder)) << "deleted although the user cancelled";

    ASSERT_TRUE(ui.click(trash, seconds(10), failure)) << failure;
    ASSERT_TRUE(ui.waitFor(question, seconds(10))) << "no confirmation; on screen:\n" << ui.dump();
    harness->saveScreenshot("model-delete-confirmation");
    EXPECT_TRUE(std::filesystem::exists(*folder)) << "deleted before the user confirmed";
    ASSERT_TRUE(ui.click(inSettings(button("Delete")), seconds(5), failure)) << failure;

    EXPECT_TRUE(UiDriver::poll(seconds(10), [&] { return !std::filesystem::exists(*folder); }))
        << folder->string() << " is still there";
    EXPECT_FALSE(paths.modelFolder(TranscriptionEngineID::Whisper, kVariant));
    EXPECT_TRUE(ui.waitUntilGone(question, seconds(5))) << ui.dump();
    // The row offers the model for download again.
    auto footer = ui.scrollTo(technicalLine, pageX, pageY);
    ASSERT_TRUE(footer) << ui.dump();
    auto title = ui.nearest(*footer, rowTitle);
    ASSERT_TRUE(title) << ui.dump();
    auto offered = ui.nearest(*title, inSettings(button("Download & Use")));
    ASSERT_TRUE(offered) << "the deleted model is not offered for download again:\n" << ui.dump();
    EXPECT_LT(std::abs(offered->centreY() - title->centreY()), 40) << ui.dump();
    EXPECT_FALSE(ui.find(trash)) << ui.dump();
    harness->saveScreenshot("model-deleted");
}

// A model hub that cannot be reached: the row says so in the user's words, not the HTTP library's or the
// host's, which go to the log once.
TEST(ModelDownloadEndToEnd, AnUnreachableHubIsSaidInTheRowInTheUsersWords) {
    if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
    ScopedEnvironment endpoint(keldrin::ModelHubClient::kEndpointVariable, "http://" + unresolvableHost());
    DictationHarness::Options options;
    options.target = TargetApplication::NoTarget;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    const auto row = ModelRow::downloadClicked(*harness, ui, failure);
    ASSERT_TRUE(row) << failure;
    auto said = ui.waitFor(row->inSettings(labelled("The model hub could not be reached.")), seconds(60));
    ASSERT_TRUE(said) << "the row does not say why; on screen:\n" << ui.dump() << app.tail();
    harness->saveScreenshot("model-download-unreachable");
    UiQuery host;
    host.nameContains = unresolvableHost();
    EXPECT_FALSE(ui.find(host)) << ui.dump();
    EXPECT_EQ(app.linesContaining(unresolvableHost()).size(), 1u) << app.tail();
}

} // namespace
} // namespace talvora::testing
