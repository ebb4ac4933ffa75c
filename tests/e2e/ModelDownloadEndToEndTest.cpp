// A Whisper model downloaded and deleted from the Language & Model settings, worked with the pointer and
// keyboard of the test display: the settings window is opened from the status icon's menu, the model's
// "Download & Use" is clicked, the row shows the download going on and then "Downloaded", and its trash
// button, confirmed, deletes the model's folder. The hub is a local one on 127.0.0.1 that sends slowly
// enough for the progress to be seen, serving random weights in the standard checkpoint layout, sized so
// the converted model counts as downloaded (at least 70 % of the catalogue's size for the model).
// Before the harness: the X11 headers it includes define macros (Bool) that the model headers use as names.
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

#include <cstdlib>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

const std::string kSettingsTitle = std::string(TALVORA_DISPLAY_NAME) + " Settings";
const std::string kVariant = "openai_whisper-base";
const std::string kSource = "openai/whisper-base";
// Sends the weights in about two seconds: long enough to see the download going on, short for a test.
constexpr std::size_t kHubBytesPerSecond = 64u << 20;

// Sets an environment variable for the test's life (the application inherits the test's environment).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

const LocalModel& catalogueModel(const std::string& variant) {
    for (const auto& model : LocalModelCatalog::whisperModels())
        if (model.variant == variant) return model;
    throw std::logic_error("no catalogue model " + variant);
}

// Random weights in the layout of the published checkpoints, with the width of the real base model and
// one layer on each side: converted to F16 they take a little more than 70 % of the base model's size.
WhisperDimensions downloadedAsBaseDimensions() {
    auto dims = smallStandardDimensions();
    dims.nAudioState = dims.nTextState = 768;
    dims.nAudioHead = dims.nTextHead = 12;
    return dims;
}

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
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness);
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    UiDriver ui(harness->display(), app.pid());
    ASSERT_TRUE(ui.available()) << "the accessibility bus did not answer";

    std::string failure;
    ASSERT_TRUE(openFromStatusMenu(*harness, ui, StatusMenuItem::Settings, kSettingsTitle, failure))
        << failure;
    UiQuery tab = labelled("Language & Model");
    tab.window = kSettingsTitle;
    ASSERT_TRUE(ui.click(tab, seconds(10), failure)) << failure;

    const LocalModel& model = catalogueModel(kVariant);
    UiQuery title = labelled(model.displayName);
    title.window = kSettingsTitle;
    auto row = ui.waitFor(title, seconds(10));
    ASSERT_TRUE(row) << "no row for " << model.displayName << "; on screen:\n" << ui.dump();
    auto download = ui.nearest(*row, button("Download & Use"));
    ASSERT_TRUE(download) << "no \"Download & Use\" by " << model.displayName << ":\n" << ui.dump();
    ui.click(*download);

    // The row tells how the download goes until the model is ready, then calls it downloaded.
    UiQuery progress;
    progress.window = kSettingsTitle;
    progress.nameContains = "Downloading " + kVariant;
    UiQuery downloaded = labelled("Downloaded");
    downloaded.window = kSettingsTitle;
    const UiQuery trash = button("Delete " + model.displayName);
    bool progressSeen = false;
    const bool finished = UiDriver::poll(seconds(60), [&] {
        const auto elements = ui.elements();
        auto any = [&](const UiQuery& query) {
            for (const auto& element : elements)
                if (query.matches(element)) return true;
            return false;
        };
        if (!progressSeen && any(progress)) {
            progressSeen = true;
            harness->saveScreenshot("model-download-progress");
        }
        return any(downloaded) && any(trash);
    });
    EXPECT_TRUE(progressSeen) << "the row never showed the download going on";
    ASSERT_TRUE(finished) << "the model never showed as downloaded; on screen:\n" << ui.dump() << app.tail();
    harness->saveScreenshot("model-downloaded");
    EXPECT_TRUE(app.waitForLine("loaded " + kVariant, seconds(30))) << app.tail();
    EXPECT_GT(hub.storage().requests().size(), 0u); // the weights came from the hub's storage host

    const LocalModelPaths paths(harness->dataHome());
    const auto folder = paths.modelFolder(TranscriptionEngineID::Whisper, kVariant);
    ASSERT_TRUE(folder) << "the converted model is not in the data folder";
    EXPECT_TRUE(paths.isInstalled(TranscriptionEngineID::Whisper, kVariant));

    // The trash button asks first; "Cancel" would keep the model, "Delete" removes it.
    ASSERT_TRUE(ui.click(trash, seconds(10), failure)) << failure;
    UiQuery question = labelled("Delete " + model.displayName + "?");
    question.window = kSettingsTitle;
    ASSERT_TRUE(ui.waitFor(question, seconds(10))) << "no confirmation; on screen:\n" << ui.dump();
    harness->saveScreenshot("model-delete-confirmation");
    EXPECT_TRUE(std::filesystem::exists(*folder)) << "deleted before the user confirmed";
    UiQuery confirm = button("Delete");
    confirm.window = kSettingsTitle;
    ASSERT_TRUE(ui.click(confirm, seconds(5), failure)) << failure;

    EXPECT_TRUE(UiDriver::poll(seconds(10), [&] { return !std::filesystem::exists(*folder); }))
        << folder->string() << " is still there";
    EXPECT_FALSE(paths.modelFolder(TranscriptionEngineID::Whisper, kVariant));
    EXPECT_TRUE(ui.waitUntilGone(question, seconds(5))) << ui.dump();
    auto again = ui.waitFor(title, seconds(5));
    ASSERT_TRUE(again);
    auto offered = ui.nearest(*again, button("Download & Use"));
    EXPECT_TRUE(offered) << "the deleted model is not offered for download again:\n" << ui.dump();
    harness->saveScreenshot("model-deleted");
}

} // namespace
} // namespace talvora::testing
