#include "ui/settings/VoiceCleanupSettingsModel.h"

#include "Transcription/SpeechModelManager.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppState.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using StatusKind = SpeechModelManager::Status::Kind;
using Row = OnDeviceTranscriptionSettings::StatusRow;

TEST(SpeechModelStatusRowTest, SymbolTintAndDownloadFollowTheStatus) {
    struct Case {
        SpeechModelManager::Status status;
        Row row;
    };
    for (const Case& c : {
             Case{SpeechModelManager::Status::needsDownload("English (United States)"),
                  {false, "arrow.down.circle", Row::Tint::Secondary,
                   "The English (United States) speech model needs to be downloaded.", true}},
             Case{SpeechModelManager::Status::downloading("English (United States)"),
                  {true, "", Row::Tint::Secondary, "Downloading the English (United States) speech model...",
                   false}},
             Case{SpeechModelManager::Status::installed("English (United States)"),
                  {false, "checkmark.circle.fill", Row::Tint::Green,
                   "The English (United States) speech model is installed.", false}},
             Case{SpeechModelManager::Status::failed("The network is down."),
                  {false, "exclamationmark.triangle.fill", Row::Tint::Orange,
                   "Speech model error: The network is down.", true}},
             Case{SpeechModelManager::Status::unknown(),
                  {false, "circle.dotted", Row::Tint::Secondary, "Checking speech model...", false}},
             Case{SpeechModelManager::Status::unsupportedLanguage("Klingon"),
                  {false, "exclamationmark.triangle.fill", Row::Tint::Orange,
                   "Klingon is not supported by the on-device speech model.", false}},
             Case{SpeechModelManager::Status::unavailable(),
                  {false, "exclamationmark.triangle.fill", Row::Tint::Orange,
                   "On-device transcription is unavailable on this computer.", false}},
         }) {
        EXPECT_EQ(OnDeviceTranscriptionSettings::statusRow(c.status), c.row) << c.row.text;
    }
}

// The tab's model over the controller on fakes, with a speech model manager on the fake speech platform
// (the controller asks it too when the language changes).
class VoiceCleanupSettingsModelTest : public ::testing::Test {
protected:
    VoiceCleanupSettingsModelTest() {
        fixture_.app.dictation.services.speechModelManager = &speechModels_;
        fixture_.speech.installed = {};
    }
    std::unique_ptr<VoiceCleanupSettingsModel> makeModel(QWindow* window = nullptr) {
        return std::make_unique<VoiceCleanupSettingsModel>(
            VoiceCleanupSettingsModel::Dependencies{app(), fixture_.app.defaults, app().dictionaryStore(),
                                                    fixture_.app.dictation.engines, &speechModels_,
                                                    &fixture_.languageModel, [] { return Date{1741348800}; }},
            window);
    }
    AppState& app() { return *fixture_.appState; }
    void settle() { fixture_.app.main.runPending(); }
    void selectEngine(const char* raw) {
        fixture_.app.defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, std::string(raw));
    }

    testing::WindowServicesFixture fixture_;
    SpeechModelManager speechModels_{fixture_.speechEnvironment};
};

TEST_F(VoiceCleanupSettingsModelTest, AnotherEngineIsNamedAndTheLanguagePickerAndStatusAreLeftOut) {
    selectEngine("whisper");
    auto model = makeModel();
    model->appeared();
    settle();
    EXPECT_FALSE(model->showsPlatformSection());
    EXPECT_EQ(model->otherEngineLine(), "Speech is transcribed on this computer by Whisper. Audio never "
                                        "leaves your computer for transcription.");
    EXPECT_EQ(fixture_.speech.localeQueries(), 0) << "no speech model is checked for another engine";
    selectEngine("parakeet");
    EXPECT_TRUE(model->otherEngineLine().contains("by Parakeet."));
}

TEST_F(VoiceCleanupSettingsModelTest, AMissingModelIsDownloadedFromTheRowAndAFailureOffersItAgain) {
    fixture_.speech.installReply.reset(); // the download waits for completeInstallation
    auto model = makeModel();
    ASSERT_TRUE(model->showsPlatformSection());
    model->appeared();
    settle();
    EXPECT_EQ(model->statusSymbol(), "arrow.down.circle");
    EXPECT_EQ(model->statusTint(), "secondary");
    EXPECT_TRUE(model->showsDownload());

    model->download();
    settle();
    EXPECT_TRUE(model->statusSpinner());
    EXPECT_FALSE(model->showsDownload());

    fixture_.speech.completeInstallation(fail(Error("test", 1, "The network is down.")));
    settle();
    EXPECT_FALSE(model->statusSpinner());
    EXPECT_EQ(model->statusSymbol(), "exclamationmark.triangle.fill");
    EXPECT_EQ(model->statusTint(), "orange");
    EXPECT_TRUE(model->statusText().startsWith("Speech model error: "));
    EXPECT_TRUE(model->showsDownload());
}

TEST_F(VoiceCleanupSettingsModelTest, ChoosingALanguageStoresItAndChecksItsModel) {
    app().transcriptionLanguageOptions = {
        {"auto", "Auto (System Language)"}, {"en-US", "English (US)"}, {"fr-FR", "French (France)"}};
    fixture_.speech.installed = {"en-US"};
    auto model = makeModel();
    model->appeared();
    settle();
    EXPECT_EQ(model->languageNames(),
              (QStringList{"Auto (System Language)", "English (US)", "French (France)"}));
    EXPECT_EQ(model->languageIndex(), 0);

    model->setLanguageIndex(2);
    EXPECT_EQ(fixture_.app.defaults.stringValue(AppState::transcriptionLanguageStorageKey), "fr-FR");
    EXPECT_EQ(model->languageIndex(), 2);
    settle();
    EXPECT_TRUE(model->statusText().contains("is not supported")) << model->statusText().toStdString();

    model->setLanguageIndex(1);
    settle();
    EXPECT_EQ(model->statusSymbol(), "checkmark.circle.fill");
    EXPECT_EQ(model->statusTint(), "green");
}

TEST_F(VoiceCleanupSettingsModelTest, ReadinessIsShownOnlyInSmartModeAndReadAfreshWhenItComesBack) {
    auto model = makeModel();
    model->appeared();
    EXPECT_TRUE(model->showsModelReadiness());
    EXPECT_TRUE(model->modelReady());

    model->setModeIndex(1); // Basic
    EXPECT_FALSE(model->showsModelReadiness());
    model->setModeIndex(2); // Exact
    EXPECT_FALSE(model->showsModelReadiness());
    EXPECT_EQ(fixture_.app.defaults.stringValue(AppState::smartCleanupModeStorageKey), "exact");

    fixture_.languageModel.setAvailability(
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));
    const int readings = fixture_.languageModel.availabilityReadings();
    model->setModeIndex(0);
    EXPECT_GT(fixture_.languageModel.availabilityReadings(), readings);
    EXPECT_TRUE(model->showsModelReadiness());
    EXPECT_FALSE(model->modelReady());
    EXPECT_EQ(model->modelReadinessText(),
              "Smart Cleanup: no language model on this computer \u2014 using basic cleanup");
}

TEST_F(VoiceCleanupSettingsModelTest, PickersWriteTheirSettingsAndFollowChangesMadeElsewhere) {
    auto model = makeModel();
    int redraws = 0;
    QObject::connect(model.get(), &VoiceCleanupSettingsModel::changed, [&] { ++redraws; });

    model->setOutputLanguageIndex(3);
    EXPECT_EQ(app().outputLanguage(), "Chinese (Traditional)");
    model->setFormality(1, 2); // work chat: Formal
    EXPECT_EQ(app().writingFormality(AppWritingContext::WorkChat), WritingFormality::Formal);
    EXPECT_EQ(model->formalityRows()[1].toMap()["index"].toInt(), 2);
    model->setEmojiIndex(1);
    EXPECT_EQ(fixture_.app.defaults.stringValue("emoji_policy"), "whenSpoken");
    model->setAutomaticLearningEnabled(false);
    EXPECT_EQ(fixture_.app.defaults.boolValue("dictionary_automatic_learning_enabled"), false);
    EXPECT_GE(redraws, 4);

    // Out of range choices change nothing.
    model->setFormality(5, 0);
    model->setOutputLanguageIndex(14);
    model->setModeIndex(-1);
    EXPECT_EQ(app().outputLanguage(), "Chinese (Traditional)");

    // Changed elsewhere (the menu, a sync): shown at once.
    redraws = 0;
    app().smartCleanupMode.set(SmartCleanupMode::Basic);
    fixture_.app.defaults.set("emoji_policy", std::string("expressive"));
    app().wordCorrections.set("teh -> the");
    EXPECT_EQ(redraws, 3);
    EXPECT_EQ(model->modeIndex(), 1);
    EXPECT_EQ(model->emojiIndex(), 2);
    EXPECT_EQ(model->wordCorrections(), "teh -> the");
}

TEST_F(VoiceCleanupSettingsModelTest, LeavingTheTabCommitsBothEditorsCleanupFirst) {
    app().customSystemPrompt.set("Use bullets");
    app().customContextPrompt.set("In mail, sign off with Best");
    auto model = makeModel();
    model->appeared();
    EXPECT_EQ(model->cleanupInstructions().text(), "Use bullets");
    EXPECT_EQ(model->contextInstructions().text(), "In mail, sign off with Best");

    std::vector<std::string> order;
    Connection a = app().customSystemPrompt.observe([&](const std::string&) { order.push_back("cleanup"); });
    Connection b = app().customContextPrompt.observe([&](const std::string&) { order.push_back("context"); });
    model->cleanupInstructions().setText("Use numbered lists");
    model->contextInstructions().setText("In chat, no sign-off");
    EXPECT_TRUE(order.empty()) << "typing stores nothing";
    model->disappeared();
    EXPECT_EQ(order, (std::vector<std::string>{"cleanup", "context"}));
    EXPECT_EQ(fixture_.app.defaults.stringValue(AppState::customSystemPromptStorageKey),
              "Use numbered lists");
    EXPECT_EQ(fixture_.app.defaults.stringValue(AppState::customSystemPromptLastModifiedStorageKey),
              "2025-03-07");
    EXPECT_EQ(fixture_.app.defaults.stringValue(AppState::customContextPromptStorageKey),
              "In chat, no sign-off");
}

TEST_F(VoiceCleanupSettingsModelTest, CommittingOneEditorLeavesTheOtherAlone) {
    app().customContextPrompt.set("Keep it short");
    app().customContextPromptLastModified.set("2024-12-24");
    auto model = makeModel();
    model->appeared();
    model->cleanupInstructions().setText("Spell out numbers");
    model->cleanupInstructions().focusChanged(false);
    EXPECT_EQ(app().customSystemPrompt(), "Spell out numbers");
    EXPECT_EQ(app().customContextPrompt(), "Keep it short");
    EXPECT_EQ(app().customContextPromptLastModified(), "2024-12-24");
}

TEST_F(VoiceCleanupSettingsModelTest, ATabThatNeverAppearedCannotEraseTheStoredInstructions) {
    // Created empty: were its empty working texts committed, the user's instructions would be gone.
    app().customSystemPrompt.set("Use bullets");
    makeModel().reset();
    auto model = makeModel();
    model->disappeared();
    EXPECT_EQ(app().customSystemPrompt(), "Use bullets");
}

TEST_F(VoiceCleanupSettingsModelTest, ClosingTheWindowOrTearingItDownKeepsWhatWasTyped) {
    QWindow window;
    window.show();
    auto model = makeModel(&window);
    model->appeared();
    model->cleanupInstructions().setText("Draft typed when the window closed");
    window.hide();
    EXPECT_EQ(app().customSystemPrompt(), "Draft typed when the window closed");

    // Shown again with the tab still on screen: leaving it later still commits.
    window.show();
    model->contextInstructions().setText("Typed after the window came back");
    model->disappeared();
    EXPECT_EQ(app().customContextPrompt(), "Typed after the window came back");

    model->appeared();
    model->contextInstructions().setText("Typed as the application quit");
    model.reset();
    EXPECT_EQ(app().customContextPrompt(), "Typed as the application quit");
}

} // namespace
} // namespace talvora
