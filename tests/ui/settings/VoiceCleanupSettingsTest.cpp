#include "ui/settings/VoiceCleanupSettings.h"

#include "app/AppState.h"
#include "platform/fake/FakeLanguageModelEngine.h"
#include "platform/linux/LinuxOnDeviceLanguageModel.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/LanguageModelLibrary.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace talvora {
namespace {

class VoiceCleanupSettingsTest : public ::testing::Test {
protected:
    SettingsStore& defaults() { return fixture_.app.defaults; }
    AppState& app() { return *fixture_.appState; }
    // The controller started again over what the defaults hold now.
    void restartController() { fixture_.appState = std::make_unique<AppState>(fixture_.app.makeServices()); }
    VoiceCleanupSettings settings(OnDeviceLanguageModel* model = nullptr) {
        return VoiceCleanupSettings(app(), defaults(), fixture_.app.dictation.dictionary, model);
    }

    testing::WindowServicesFixture fixture_;
};

TEST_F(VoiceCleanupSettingsTest, WithNothingStoredShowsSmartSameAsSpokenBalancedNeverAndLearning) {
    auto tab = settings();
    EXPECT_EQ(tab.mode(), SmartCleanupMode::Smart);
    EXPECT_TRUE(tab.showsModelReadiness());
    EXPECT_EQ(VoiceCleanupSettings::outputLanguageTitle(tab.outputLanguage()), "Same as spoken");
    for (const auto& row : VoiceCleanupSettings::formalityRows())
        EXPECT_EQ(tab.formality(row.context), WritingFormality::Balanced) << row.title;
    EXPECT_EQ(tab.emojiPolicy(), EmojiPolicy::Never);
    EXPECT_TRUE(tab.automaticLearningEnabled());
    EXPECT_EQ(tab.wordCorrections(), "");
}

TEST_F(VoiceCleanupSettingsTest, TheLegacyExactWordingFlagAloneSelectsExact) {
    defaults().set(AppState::preserveExactWordingStorageKey, true);
    restartController();
    EXPECT_EQ(settings().mode(), SmartCleanupMode::Exact);
    EXPECT_FALSE(settings().showsModelReadiness());
}

TEST_F(VoiceCleanupSettingsTest, ChoosingAModeStoresItAndKeepsTheLegacyFlagInStep) {
    auto tab = settings();
    struct Step {
        SmartCleanupMode mode;
        const char* stored;
        bool exactFlag;
    };
    for (const Step& step :
         {Step{SmartCleanupMode::Exact, "exact", true}, Step{SmartCleanupMode::Smart, "smart", false},
          Step{SmartCleanupMode::Exact, "exact", true}, Step{SmartCleanupMode::Basic, "basic", false}}) {
        tab.setMode(step.mode);
        EXPECT_EQ(defaults().stringValue(AppState::smartCleanupModeStorageKey), step.stored);
        EXPECT_EQ(defaults().boolValue(AppState::preserveExactWordingStorageKey), step.exactFlag)
            << step.stored;
        EXPECT_EQ(tab.showsModelReadiness(), step.mode == SmartCleanupMode::Smart);
    }
}

TEST_F(VoiceCleanupSettingsTest, EachModeExplainsItself) {
    EXPECT_EQ(
        VoiceCleanupSettings::modeCaption(SmartCleanupMode::Smart),
        "Removes fillers, resolves corrections, and improves punctuation using on-device intelligence.");
    EXPECT_EQ(VoiceCleanupSettings::modeCaption(SmartCleanupMode::Basic),
              "Instant deterministic cleanup for fillers, stutters, repeated words, and spacing.");
    EXPECT_EQ(VoiceCleanupSettings::modeCaption(SmartCleanupMode::Exact),
              "Preserves the words you spoke, with only the minimum formatting needed for insertion.");
}

TEST_F(VoiceCleanupSettingsTest, ReadinessOfTheLanguageModelForEachAvailability) {
    using Reason = LanguageModelUnavailableReason;
    const std::string noModel =
        "Smart Cleanup: no language model on this computer \u2014 using basic cleanup";
    struct Case {
        LanguageModelAvailability availability;
        bool ready;
        std::string text;
    };
    for (const Case& c : {
             Case{LanguageModelAvailability::available(), true, "The on-device language model is ready"},
             Case{LanguageModelAvailability::unavailable(Reason::DeviceNotEligible), false, noModel},
             Case{LanguageModelAvailability::unavailable(Reason::AppleIntelligenceNotEnabled), false,
                  "The on-device language model is turned off \u2014 Smart Cleanup is using Basic fallback."},
             Case{LanguageModelAvailability::unavailable(Reason::ModelNotReady), false,
                  "Basic fallback active: the on-device language model is not ready yet"},
         }) {
        const auto readiness = VoiceCleanupSettings::readiness(c.availability);
        EXPECT_EQ(readiness.ready, c.ready) << c.text;
        EXPECT_EQ(readiness.text, c.text);
    }
    // This computer's own model layer, and no model at all, read as "no language model".
    LinuxOnDeviceLanguageModel linuxModel;
    EXPECT_EQ(settings(&linuxModel).readModelReadiness(),
              (VoiceCleanupSettings::ModelReadiness{false, noModel}));
    EXPECT_EQ(settings(nullptr).readModelReadiness(), (VoiceCleanupSettings::ModelReadiness{false, noModel}));
}

TEST_F(VoiceCleanupSettingsTest, TheReadinessIsAskedAnewAtEveryReading) {
    FakeOnDeviceLanguageModel model;
    auto tab = settings(&model);
    EXPECT_TRUE(tab.readModelReadiness().ready);
    model.setAvailability(
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady));
    EXPECT_FALSE(tab.readModelReadiness().ready);
    EXPECT_EQ(model.availabilityReadings(), 2);
}

TEST_F(VoiceCleanupSettingsTest, OutputLanguagesAreStoredVerbatimAndSameAsSpokenIsEmpty) {
    const auto& options = VoiceCleanupSettings::outputLanguageOptions();
    ASSERT_EQ(options.size(), 14u);
    EXPECT_EQ(options.front(), "");
    EXPECT_EQ(options[3], "Chinese (Traditional)");
    EXPECT_EQ(options.back(), "Gujlish");

    auto tab = settings();
    tab.setOutputLanguage("Chinese (Traditional)");
    EXPECT_EQ(defaults().stringValue(AppState::outputLanguageStorageKey), "Chinese (Traditional)");
    tab.setOutputLanguage("");
    EXPECT_EQ(defaults().stringValue(AppState::outputLanguageStorageKey), "");
    EXPECT_EQ(VoiceCleanupSettings::outputLanguageTitle(""), "Same as spoken");
}

TEST_F(VoiceCleanupSettingsTest, AFormalityChangesOnlyItsOwnContextAndCodeStaysBalanced) {
    // Written by other means (an older build, a sync).
    app().writingFormalityByContext.set({{"email", "casual"}, {"codeOrTerminal", "formal"}});
    auto tab = settings();
    tab.setFormality(AppWritingContext::WorkChat, WritingFormality::Formal);

    auto stored = defaults().dictionaryValue(AppState::writingFormalityByContextStorageKey);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_EQ(*stored->at("workChat").asString(), "formal");
    EXPECT_EQ(*stored->at("email").asString(), "casual");
    EXPECT_EQ(tab.formality(AppWritingContext::CodeOrTerminal), WritingFormality::Balanced);

    for (const auto& row : VoiceCleanupSettings::formalityRows())
        EXPECT_NE(row.context, AppWritingContext::CodeOrTerminal) << "code and terminal have no row";
}

TEST_F(VoiceCleanupSettingsTest, TheEmojiPolicyIsItsRawValueInTheDefaults) {
    auto tab = settings();
    tab.setEmojiPolicy(EmojiPolicy::WhenSpoken);
    EXPECT_EQ(defaults().stringValue("emoji_policy"), "whenSpoken");
    EXPECT_EQ(tab.emojiPolicy(), EmojiPolicy::WhenSpoken);
    defaults().set("emoji_policy", std::string("sometimes"));
    EXPECT_EQ(tab.emojiPolicy(), EmojiPolicy::Never);
    EXPECT_EQ(VoiceCleanupSettings::emojiTitle(EmojiPolicy::Expressive),
              "When I say them, and where they fit");
}

TEST_F(VoiceCleanupSettingsTest, LearningSwitchAndCorrectionsAreStoredAsTheyAre) {
    auto tab = settings();
    tab.setAutomaticLearningEnabled(false);
    EXPECT_EQ(defaults().boolValue("dictionary_automatic_learning_enabled"), false);
    tab.setAutomaticLearningEnabled(true);
    EXPECT_EQ(defaults().boolValue("dictionary_automatic_learning_enabled"), true);

    // A line without an arrow, trailing spaces, a partial line: all kept exactly as typed.
    const std::string typed = "mega phone \u2192 Talvora\nno arrow here  \nkube -";
    tab.setWordCorrections(typed);
    EXPECT_EQ(defaults().stringValue(AppState::wordCorrectionsStorageKey), typed);
}

// ---- Language model picker ----

TEST_F(VoiceCleanupSettingsTest, EachModelRowSaysWhereItsModelStands) {
    using Kind = LanguageModelLibrary::ModelStatus::Kind;
    using Row = VoiceCleanupSettings::LanguageModelRow;
    const auto& recommended = LanguageModelCatalog::defaultModel();
    const auto& light = *LanguageModelCatalog::find("Qwen/Qwen2.5-0.5B-Instruct");
    struct Case {
        LanguageModelLibrary::ModelStatus status;
        Row expected;
    };
    const Row base{"Qwen2.5 0.5B Instruct", "1.0 GB \u00b7 Apache-2.0", true};
    auto with = [&](auto change) {
        Row row = base;
        change(row);
        return row;
    };
    const std::vector<Case> cases{
        {{Kind::NotDownloaded, 0, {}}, with([](Row& r) {
             r.status = "Not downloaded";
             r.showsDownload = true;
         })},
        {{Kind::Downloading, 0.427, {}}, with([](Row& r) {
             r.status = "Downloading\u2026 42%";
             r.showsProgress = true;
             r.progress = 0.427;
         })},
        {{Kind::Downloading, 1.7, {}}, with([](Row& r) {
             r.status = "Downloading\u2026 100%";
             r.showsProgress = true;
             r.progress = 1.0;
         })},
        {{Kind::Downloaded, 0, {}}, with([](Row& r) { r.status = "Downloaded"; })},
        {{Kind::Loading, 0, {}}, with([](Row& r) { r.status = "Loading\u2026"; })},
        {{Kind::Ready, 0, {}}, with([](Row& r) {
             r.status = "Ready";
             r.tint = "green";
         })},
        {{Kind::Failed, 0, "The connection was lost."}, with([](Row& r) {
             r.status = "Failed: The connection was lost.";
             r.tint = "orange";
             r.showsDownload = true;
         })},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoiceCleanupSettings::languageModelRow(light, true, c.status), c.expected)
            << c.expected.status;

    const auto row = VoiceCleanupSettings::languageModelRow(recommended, false, {});
    EXPECT_EQ(row.title, "Qwen2.5 1.5B Instruct (recommended)");
    EXPECT_EQ(row.detail, "3.1 GB \u00b7 Apache-2.0");
    EXPECT_FALSE(row.selected);
    EXPECT_EQ(VoiceCleanupSettings::sizeText(987'600'000), "988 MB");
}

// A storage with nothing on it whose downloads fail at once.
struct EmptyStorage : LanguageModelStorage {
    std::vector<std::string> downloads;
    std::optional<std::filesystem::path> installedFolder(const std::string&) override { return std::nullopt; }
    Result<std::filesystem::path, Error> download(const std::string& id, const std::function<void(double)>&,
                                                  std::stop_token) override {
        downloads.push_back(id);
        return fail(Error("Hub", 1, "offline"));
    }
};

TEST_F(VoiceCleanupSettingsTest, ThePickerListsTheCatalogueAndPickingARowAsksForThatModel) {
    LocalLanguageModel model([](const std::filesystem::path&, std::stop_token) {
        return Result<std::shared_ptr<ml::LanguageModelEngine>, Error>(
            std::make_shared<testing::FakeLanguageModelEngine>());
    });
    EmptyStorage storage;
    LanguageModelLibrary library(fixture_.app.main, defaults(), model, storage);
    auto settle = [&] {
        do {
            library.drainStorage();
        } while (fixture_.app.main.runPending() > 0);
    };
    library.start(true);
    settle();

    EXPECT_TRUE(settings().languageModelRows().empty()) << "no library, no picker";
    VoiceCleanupSettings tab(app(), defaults(), fixture_.app.dictation.dictionary, &model, &library);
    EXPECT_TRUE(tab.showsLanguageModels());
    auto rows = tab.languageModelRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(rows[1].status, "Not downloaded");
    EXPECT_TRUE(storage.downloads.empty());

    tab.chooseLanguageModel(1);
    settle();
    EXPECT_EQ(storage.downloads, std::vector<std::string>{"Qwen/Qwen2.5-0.5B-Instruct"});
    rows = tab.languageModelRows();
    EXPECT_TRUE(rows[1].selected);
    EXPECT_EQ(rows[1].status, "Failed: offline");
    tab.chooseLanguageModel(7); // not a row
    EXPECT_TRUE(tab.languageModelRows()[1].selected);

    tab.setMode(SmartCleanupMode::Basic);
    EXPECT_FALSE(tab.showsLanguageModels());
}

} // namespace
} // namespace talvora
