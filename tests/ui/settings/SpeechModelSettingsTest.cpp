// The Language & Model tab's logic against a real model store on a temporary models folder. Downloaded
// models are stood in for by files whose blocks are allocated (not written): the installed check counts
// allocated bytes, and the catalogue's sizes run to gigabytes.
#include "ui/settings/SpeechModelSettings.h"

#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/SpokenLanguageSelection.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "foundation/ByteCount.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeSystemLocale.h"
#include "support/SilentSpeechEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ID = TranscriptionEngineID;
using Phase = ModelPreparationProgress::Phase;

LocalModel catalogModel(ID engine, const std::string& variant) {
    return *LocalModelCatalog::model(engine, variant);
}
const LocalModel kBase = catalogModel(ID::Whisper, "openai_whisper-base");
const LocalModel kSmall = catalogModel(ID::Whisper, "openai_whisper-small");
const LocalModel kLarge = catalogModel(ID::Whisper, "openai_whisper-large-v3-v20240930_turbo");
const LocalModel kParakeet = catalogModel(ID::Parakeet, "v3");

class SpeechModelSettingsTest : public ::testing::Test {
protected:
    SpeechModelSettingsTest() {
        SpeechModelSettings::Engines engines = SpeechModelSettings::enginesOf(registry);
        engines.prepareSelected = [this](const std::string& language) { prepared.push_back(language); };
        engines.cancelPreparation = [this](const std::string& key) { stopped.push_back(key); };
        settings = std::make_unique<SpeechModelSettings>(
            defaults, store, language, locale, std::move(engines),
            [this](std::function<void(std::vector<SpeechPickerOption>)> done) { picker = std::move(done); });
    }

    // Shows the tab and lets the speech analyser answer with these locales.
    void load(const std::vector<std::string>& analyser = {"en-US", "de-DE", "fr-FR"}) {
        settings->appear();
        ASSERT_TRUE(picker);
        std::vector<SpeechPickerOption> options{{"auto", "Auto (System Language)"}};
        for (const auto& code : analyser) options.push_back({code, code});
        auto answer = std::move(picker);
        picker = nullptr;
        answer(options);
    }
    // A model folder holding `share` of the model's expected size.
    fs::path install(const LocalModel& model, double share = 1.0) {
        auto engineFolder = store.paths().modelDirectory(model.engine);
        EXPECT_TRUE(engineFolder);
        const fs::path folder = *engineFolder / "models" / model.folderName();
        fs::create_directories(folder);
        const fs::path file = folder / "weights.bin";
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(share * double(model.approximateBytes))), 0);
        ::close(fd);
        return folder;
    }
    void chooseEngine(const std::string& engine, const std::string& variant = {}) {
        defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, engine);
        if (!variant.empty()) defaults.set(LocalModelSelection::key(ID::Whisper), variant);
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& option : settings->options()) out.push_back(option.id());
        return out;
    }
    EngineOption option(const std::string& id) const {
        for (const auto& o : settings->options())
            if (o.id() == id) return o;
        ADD_FAILURE() << "no option " << id;
        return {};
    }
    SpeechModelSettings::ModelRow row(const std::string& id) const { return settings->row(option(id)); }

    testing::TempDir temp;
    ManualScheduler main;
    SettingsStore defaults;
    LocalModelStore store{defaults, LocalModelPaths(temp / "data")};
    TranscriptionEngineRegistry registry{
        {std::make_shared<testing::SilentSpeechEngine>()}, defaults, store, main};
    Published<std::string> language{"auto"};
    FakeSystemLocale locale{"en-US"};
    std::vector<std::string> prepared, stopped;
    std::function<void(std::vector<SpeechPickerOption>)> picker;
    std::unique_ptr<SpeechModelSettings> settings;
};

// --- The model list and its selection rule ---

TEST_F(SpeechModelSettingsTest, ExactlyOneOptionIsCurrentWhateverIsStored) {
    struct Case {
        std::optional<Value> engine;
        std::optional<Value> variant;
        std::string current;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "appleSpeech/"},
        {Value(std::string("appleSpeech")), std::nullopt, "appleSpeech/"},
        {Value(std::string("Whisper")), std::nullopt, "appleSpeech/"}, // raw values are exact
        {Value(std::int64_t(1)), std::nullopt, "appleSpeech/"},
        {Value(std::string("whisper")), std::nullopt, "whisper/openai_whisper-small"},
        {Value(std::string("whisper")), Value(std::string("openai_whisper-base")),
         "whisper/openai_whisper-base"},
        {Value(std::string("whisper")), Value(std::string("not-in-the-catalogue")),
         "whisper/openai_whisper-small"},
        {Value(std::string("parakeet")), Value(std::string("openai_whisper-base")), "parakeet/v3"},
    };
    for (const auto& c : cases) {
        defaults.remove(TranscriptionEngineRegistry::kSelectedEngineKey);
        defaults.remove(LocalModelSelection::key(ID::Whisper));
        if (c.engine) defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, *c.engine);
        if (c.variant) defaults.set(LocalModelSelection::key(ID::Whisper), *c.variant);
        std::vector<std::string> current;
        for (const auto& o : settings->options())
            if (settings->isCurrent(o)) current.push_back(o.id());
        EXPECT_EQ(current, std::vector<std::string>{c.current}) << c.current;
    }
}

TEST_F(SpeechModelSettingsTest, AChoiceMadeElsewhereIsAnnounced) {
    int changes = 0;
    Connection watch = settings->changed.connect([&] { ++changes; });
    defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
    defaults.set(LocalModelSelection::key(ID::Parakeet), "v3");
    defaults.set("unrelated", "x");
    EXPECT_EQ(changes, 2);
}

TEST_F(SpeechModelSettingsTest, WithoutLanguagesTheListPutsDownloadedModelsFirstThenByRating) {
    install(kSmall);
    load();
    // Parakeet, which cannot run here, after everything that can.
    EXPECT_EQ(ids(), (std::vector<std::string>{"appleSpeech/", "whisper/openai_whisper-small",
                                               "whisper/openai_whisper-large-v3-v20240930_turbo",
                                               "whisper/openai_whisper-base", "parakeet/v3"}));
}

TEST_F(SpeechModelSettingsTest, SelectingStoresTheChoiceForgetsAnOldFailureAndPreparesForTheLanguage) {
    struct Case {
        std::vector<std::string> languages;
        std::string language;
    };
    const Case cases[] = {{{}, "auto"}, {{"de"}, "de"}, {{"de", "fr"}, "auto"}};
    load();
    for (const auto& c : cases) {
        settings->setLanguages(c.languages);
        prepared.clear();
        store.setPreparation(kBase.id(), {Phase::Failed, std::nullopt, "The network is down."});
        store.setPreparation(kLarge.id(), {Phase::Failed, std::nullopt, "Another failure."});
        const int version = settings->diskVersion();

        settings->select(option("whisper/openai_whisper-base"));
        EXPECT_EQ(defaults.stringValue(TranscriptionEngineRegistry::kSelectedEngineKey), "whisper");
        EXPECT_EQ(defaults.stringValue("whisper_model_variant"), "openai_whisper-base");
        EXPECT_FALSE(store.preparing().count(kBase.id()));
        EXPECT_TRUE(store.preparing().count(kLarge.id())) << "only the chosen model's entry goes";
        EXPECT_EQ(language(), c.language);
        EXPECT_EQ(prepared, std::vector<std::string>{c.language});
        EXPECT_EQ(settings->diskVersion(), version + 1);
        EXPECT_TRUE(settings->isCurrent(option("whisper/openai_whisper-base")));
        EXPECT_TRUE(row("whisper/openai_whisper-base").actionEnabled)
            << "not downloaded: the button still offers the download";
    }

    // The speech analyser has no model: only the engine is stored, the variant stays.
    settings->select(option("appleSpeech/"));
    EXPECT_EQ(defaults.stringValue(TranscriptionEngineRegistry::kSelectedEngineKey), "appleSpeech");
    EXPECT_EQ(defaults.stringValue("whisper_model_variant"), "openai_whisper-base");
    EXPECT_FALSE(row("appleSpeech/").actionEnabled);
}

// --- The banner shown when the current option cannot handle the languages ---

TEST_F(SpeechModelSettingsTest, TheBannerSuggestsTheFirstCoveringOptionAndSaysWhetherItMustBeDownloaded) {
    load();
    EXPECT_FALSE(settings->selectionMismatch(settings->options())) << "automatic detection: no banner";

    // Two languages: the speech analyser handles one at a time.
    settings->setLanguages({"de", "fr"});
    auto mismatch = settings->selectionMismatch(settings->options());
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->current.id(), "appleSpeech/");
    EXPECT_EQ(mismatch->suggested.id(), "whisper/openai_whisper-large-v3-v20240930_turbo");
    auto banner = SpeechModelSettings::mismatchBanner(*mismatch);
    EXPECT_EQ(banner.title, "System Speech can't handle the languages you selected.");
    EXPECT_EQ(banner.detail,
              "Whisper Large v3 Turbo covers all of them (" + formatByteCount(1600000000) + " download).");
    EXPECT_EQ(banner.buttonTitle, "Download");

    // A downloaded covering model is preferred, and is switched to rather than downloaded.
    install(kSmall);
    mismatch = settings->selectionMismatch(settings->options());
    ASSERT_TRUE(mismatch);
    banner = SpeechModelSettings::mismatchBanner(*mismatch);
    EXPECT_EQ(banner.detail, "Whisper Small is already downloaded and covers all of them.");
    EXPECT_EQ(banner.buttonTitle, "Switch");

    settings->select(mismatch->suggested);
    EXPECT_FALSE(settings->selectionMismatch(settings->options()));
}

TEST_F(SpeechModelSettingsTest, NoBannerWhenNothingCoversTheLanguages) {
    load();
    settings->setLanguages({"tlh"}); // no engine knows it
    ASSERT_EQ(option("appleSpeech/").coverage.kind, LanguageCoverage::Kind::None);
    EXPECT_FALSE(settings->selectionMismatch(settings->options()));
}

// --- The rows ---

TEST_F(SpeechModelSettingsTest, CoverageWarningsNameTheMissingLanguages) {
    struct Case {
        std::vector<std::string> languages;
        std::string option;
        std::optional<std::string> warning;
    };
    const Case cases[] = {
        {{}, "appleSpeech/", std::nullopt},
        {{"de"}, "whisper/openai_whisper-base", std::nullopt},
        {{"de", "fr"},
         "appleSpeech/",
         "Handles one language at a time, so it cannot cover all 2 without you switching it here."},
        {{"de", "hi"}, "parakeet/v3", "Does not support Hindi."},
        {{"hi", "ta"}, "parakeet/v3", "Does not support Hindi or Tamil."},
        {{"de", "tlh"}, "whisper/openai_whisper-base", "Does not support tlh."},
        {{"hi"}, "appleSpeech/", "Does not support Hindi."},
    };
    load();
    for (const auto& c : cases) {
        settings->setLanguages(c.languages);
        EXPECT_EQ(settings->coverageWarning(option(c.option)), c.warning) << c.option;
        EXPECT_EQ(row(c.option).opacity, c.warning ? 0.6 : 1.0) << c.option;
    }
}

TEST_F(SpeechModelSettingsTest, TheBuiltInEngineRowNeedsNoDownloadAndCannotBeDeleted) {
    load();
    settings->setLanguages({"en", "de"});
    const auto apple = row("appleSpeech/");
    EXPECT_TRUE(apple.isCurrent);
    EXPECT_EQ(apple.title, "Built-in speech engine");
    EXPECT_EQ(apple.summary, "No download, and the fastest to start.");
    EXPECT_EQ(apple.speed, 5);
    EXPECT_EQ(apple.accuracy, 3);
    EXPECT_EQ(apple.technicalLine, "System Speech \u00b7 No download");
    EXPECT_FALSE(apple.showsDownloadedTag);
    EXPECT_FALSE(apple.showsTrash);
    EXPECT_FALSE(apple.progress);
    EXPECT_EQ(apple.actionTitle, "Use");
    EXPECT_FALSE(apple.actionEnabled);
    EXPECT_EQ(apple.opacity, 0.6);

    const auto small = row("whisper/openai_whisper-small");
    EXPECT_EQ(small.title, "Balanced");
    EXPECT_TRUE(small.showsCoversTag);
    EXPECT_EQ(small.technicalLine, "Whisper Small \u00b7 " + formatByteCount(483000000));
    EXPECT_EQ(small.actionTitle, "Download & Use");
    EXPECT_TRUE(small.actionEnabled);
}

TEST_F(SpeechModelSettingsTest, ARowFollowsItsDownloadFromProgressToDownloaded) {
    load();
    const std::string id = "whisper/openai_whisper-small";
    settings->select(option(id));
    store.report({Phase::Downloading, 0.4, "Downloading openai_whisper-small"}, kSmall);
    auto downloading = row(id);
    EXPECT_TRUE(downloading.isCurrent);
    ASSERT_TRUE(downloading.progress);
    EXPECT_FALSE(downloading.progress->failed);
    EXPECT_EQ(downloading.progress->text, "Downloading openai_whisper-small");
    EXPECT_EQ(downloading.actionTitle, "Download & Use");
    EXPECT_FALSE(downloading.showsDownloadedTag);
    EXPECT_FALSE(downloading.showsTrash);

    // Most of it is on disk while converting: the row says "Use", but is not yet "Downloaded".
    const fs::path folder = install(kSmall);
    store.report({Phase::Validating, 0.5, "Converting openai_whisper-small"}, kSmall);
    auto converting = row(id);
    EXPECT_EQ(converting.actionTitle, "Use");
    EXPECT_FALSE(converting.actionEnabled);
    EXPECT_FALSE(converting.showsDownloadedTag);
    EXPECT_FALSE(converting.showsTrash);

    store.report({Phase::Ready, 1.0, ""}, kSmall);
    auto ready = row(id);
    EXPECT_FALSE(ready.progress);
    EXPECT_TRUE(ready.showsDownloadedTag);
    ASSERT_TRUE(ready.showsTrash);
    const std::string size = formatByteCount(LocalModelPaths::directorySize(folder));
    EXPECT_EQ(ready.trashHelp, "Delete Whisper Small (" + size + ")");
    EXPECT_EQ(ready.trashAccessibilityLabel, "Delete Whisper Small");
    EXPECT_FALSE(ready.actionEnabled);
}

TEST_F(SpeechModelSettingsTest, AFailureStaysOnTheRowUntilTheOptionIsChosenAgain) {
    load();
    chooseEngine("whisper", kLarge.variant);
    store.setPreparation(kLarge.id(), {Phase::Failed, std::nullopt, "The model hub could not be reached."});
    auto failed = row(kLarge.id());
    ASSERT_TRUE(failed.progress);
    EXPECT_TRUE(failed.progress->failed);
    EXPECT_EQ(failed.progress->text, "The model hub could not be reached.");
    EXPECT_EQ(failed.actionTitle, "Download & Use");
    EXPECT_TRUE(failed.actionEnabled);
    // Dictation runs on the built-in engine meanwhile: that is the row marked as in use.
    EXPECT_FALSE(failed.isCurrent);
    EXPECT_TRUE(row("appleSpeech/").isCurrent);

    settings->select(option(kLarge.id()));
    EXPECT_FALSE(row(kLarge.id()).progress);
    EXPECT_TRUE(row(kLarge.id()).isCurrent) << "chosen again, it is the one being prepared";
    EXPECT_FALSE(row("appleSpeech/").isCurrent);
}

TEST_F(SpeechModelSettingsTest, AModelThisComputerCannotRunIsShownUnavailableNeverOfferedNorChosen) {
    load();
    // As an attempt to prepare it leaves it: its failure would say the reason a second time.
    store.setPreparation(kParakeet.id(),
                         {Phase::Failed, std::nullopt, "Parakeet is not available on this computer."});
    const auto parakeet = row(kParakeet.id());
    EXPECT_EQ(parakeet.unavailableReason,
              "Not available on this computer: this version cannot run Parakeet models.");
    EXPECT_FALSE(parakeet.progress) << "the reason is said once";
    EXPECT_EQ(parakeet.actionTitle, "Unavailable");
    EXPECT_FALSE(parakeet.actionEnabled);
    EXPECT_EQ(parakeet.opacity, 0.6);
    for (const auto& other : settings->options()) {
        if (other.engine != ID::Parakeet) {
            EXPECT_FALSE(row(other.id()).unavailableReason) << other.id();
        }
    }

    // Its row (a click anywhere on it) chooses nothing and prepares nothing.
    const size_t preparations = prepared.size();
    settings->select(option(kParakeet.id()));
    EXPECT_EQ(defaults.stringValue(TranscriptionEngineRegistry::kSelectedEngineKey), std::nullopt);
    EXPECT_EQ(prepared.size(), preparations);

    // Nor is it suggested for languages it covers, even downloaded and first among those that do.
    install(kParakeet);
    settings->setLanguages({"de", "fr"});
    auto mismatch = settings->selectionMismatch(settings->options());
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->suggested.engine, ID::Whisper) << mismatch->suggested.id();
}

// --- The languages card ---

TEST_F(SpeechModelSettingsTest, LanguagesAreWrittenThroughAndSetTheSingleLanguage) {
    load();
    EXPECT_EQ(
        settings->languageFootnote(),
        "The model works out which language you spoke, each time. Pick specific languages if you want a "
        "model chosen to suit them.");

    settings->add("de");
    EXPECT_EQ(settings->languages(), std::vector<std::string>{"de"});
    EXPECT_EQ(defaults.stringArrayValue(SpokenLanguageSelection::kLanguagesKey),
              std::vector<std::string>{"de"});
    EXPECT_EQ(language(), "de");
    EXPECT_EQ(
        settings->languageFootnote(),
        "German is used for every dictation, which is the most accurate option when you only speak one.");

    settings->add("fr");
    EXPECT_EQ(language(), "auto");
    EXPECT_EQ(settings->languageFootnote(),
              "You speak German, French. The model detects which one you used for each dictation, so you can "
              "switch without changing anything here. System Speech can only handle one language at a time, "
              "so it cannot do this.");

    settings->remove("de");
    EXPECT_EQ(language(), "fr");
    settings->remove("fr");
    EXPECT_TRUE(settings->languages().empty());
    EXPECT_EQ(defaults.stringArrayValue(SpokenLanguageSelection::kLanguagesKey), std::vector<std::string>{});
    EXPECT_EQ(language(), "auto");
    EXPECT_EQ(prepared, (std::vector<std::string>{"de", "auto", "fr", "auto"}));

    // "Detect automatically" empties the list at once.
    settings->setLanguages({"de", "fr"});
    settings->setLanguages({});
    EXPECT_TRUE(settings->languages().empty());
    EXPECT_EQ(language(), "auto");
}

TEST_F(SpeechModelSettingsTest, StoredAndAddedCodesAreNormalised) {
    defaults.set(SpokenLanguageSelection::kLanguagesKey,
                 Value::stringArray({" EN-us ", "en", "auto", "", "de-DE", "EN"}));
    load();
    EXPECT_EQ(settings->languages(), (std::vector<std::string>{"en", "de"}));
    settings->add(" FR-ca");
    settings->add("de");
    EXPECT_EQ(defaults.stringArrayValue(SpokenLanguageSelection::kLanguagesKey),
              (std::vector<std::string>{"en", "de", "fr"}));
}

TEST_F(SpeechModelSettingsTest, TheOlderSingleLanguageBecomesTheListOnFirstLoad) {
    language.set("de");
    load();
    EXPECT_EQ(settings->languages(), std::vector<std::string>{"de"});
    EXPECT_EQ(defaults.stringArrayValue(SpokenLanguageSelection::kLanguagesKey),
              std::vector<std::string>{"de"});
}

TEST_F(SpeechModelSettingsTest, NamesComeFromTheOptionsThenThePlatformThenTheCodeItself) {
    locale.setLanguageName("tlh", "Klingon");
    load();
    EXPECT_EQ(settings->displayName("de"), "German");
    EXPECT_EQ(settings->displayName("tlh"), "Klingon");
    EXPECT_EQ(settings->displayName("qqq"), "qqq");
    settings->setLanguages({"qqq", "de"});
    EXPECT_EQ(settings->languageFootnote().rfind("You speak qqq, German.", 0), 0u);
}

TEST_F(SpeechModelSettingsTest, TheAddMenuOffersOnlyLanguagesNotChosenInTheirOrder) {
    EXPECT_TRUE(settings->addableLanguages().empty()) << "nothing before the analyser answers";
    load();
    const auto all = settings->languageOptions();
    ASSERT_GT(all.size(), 50u);
    settings->setLanguages({"de", "fr"});
    auto addable = settings->addableLanguages();
    EXPECT_EQ(addable.size(), all.size() - 2);
    std::vector<SpeechModelSettings::LanguageOption> expected;
    for (const auto& o : all)
        if (o.first != "de" && o.first != "fr") expected.push_back(o);
    EXPECT_EQ(addable, expected);
}

TEST_F(SpeechModelSettingsTest, AnAnswerArrivingAfterTheTabWasLeftIsDropped) {
    settings->appear();
    auto late = std::move(picker);
    settings->disappear();
    late({{"auto", "Auto"}, {"de-DE", "German"}});
    EXPECT_TRUE(settings->appleLocales().empty());
    EXPECT_TRUE(settings->languageOptions().empty());
    load({"de-DE"});
    EXPECT_EQ(settings->appleLocales(), std::vector<std::string>{"de-DE"});
}

// --- Deleting ---

TEST_F(SpeechModelSettingsTest, DeletingOneModelAsksFirstAndOnlyConfirmingDeletes) {
    const fs::path folder = install(kSmall);
    load();
    const std::string size = formatByteCount(LocalModelPaths::directorySize(folder));
    settings->requestDelete(kSmall);
    auto confirmation = settings->deleteConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->title, "Delete Whisper Small?");
    EXPECT_EQ(confirmation->message, "Frees " + size + ". It downloads again the next time you use it.");

    settings->cancelDelete();
    EXPECT_FALSE(settings->deleteConfirmation());
    EXPECT_TRUE(fs::exists(folder));
    settings->confirmDelete(); // nothing is targeted any more
    EXPECT_TRUE(fs::exists(folder));

    store.setPreparation(kSmall.id(), {Phase::Failed, std::nullopt, "Broken."});
    settings->requestDelete(kSmall);
    const int version = settings->diskVersion();
    settings->confirmDelete();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(store.preparing().count(kSmall.id()));
    EXPECT_EQ(stopped, std::vector<std::string>{kSmall.id()});
    EXPECT_EQ(settings->diskVersion(), version + 1);
    EXPECT_FALSE(settings->deleteTarget());
    EXPECT_EQ(row("whisper/openai_whisper-small").actionTitle, "Download & Use");
}

TEST_F(SpeechModelSettingsTest, AnInterruptedDownloadCountsInTheTotalButDoesNotEnableDeleteAll) {
    load();
    EXPECT_FALSE(settings->canDeleteAll());
    EXPECT_EQ(settings->diskUsageText(), formatByteCount(0));

    install(kBase, 0.5);
    EXPECT_FALSE(settings->canDeleteAll());
    settings->appear(); // the total is read again each time the tab is shown
    EXPECT_GE(store.diskUsageBytes(), std::int64_t(0.5 * double(kBase.approximateBytes)));
    EXPECT_EQ(settings->diskUsageText(), formatByteCount(store.diskUsageBytes()));

    install(kBase, 0.75);
    EXPECT_TRUE(settings->canDeleteAll());
    EXPECT_EQ(settings->installedModels(), std::vector<LocalModel>{kBase});
}

TEST_F(SpeechModelSettingsTest, DeleteAllAsksFirstThenDeletesEveryDownloadedModel) {
    install(kBase);
    install(kParakeet);
    load();
    ASSERT_EQ(settings->installedModels(), (std::vector<LocalModel>{kBase, kParakeet}));
    settings->requestDeleteAll();
    EXPECT_TRUE(settings->isConfirmingDeleteAll());
    const auto confirmation = settings->deleteAllConfirmation();
    EXPECT_EQ(confirmation.title, "Delete all downloaded models?");
    EXPECT_EQ(confirmation.message, "Frees " + formatByteCount(store.paths().diskUsageBytes()) +
                                        ". They download again the next time you use them.");

    settings->cancelDeleteAll();
    EXPECT_FALSE(settings->isConfirmingDeleteAll());
    EXPECT_EQ(settings->installedModels().size(), 2u);
    settings->confirmDeleteAll(); // no longer asked for
    EXPECT_EQ(settings->installedModels().size(), 2u);

    settings->requestDeleteAll();
    const int version = settings->diskVersion();
    settings->confirmDeleteAll();
    EXPECT_TRUE(settings->installedModels().empty());
    EXPECT_FALSE(settings->canDeleteAll());
    EXPECT_EQ(settings->diskVersion(), version + 1);
    EXPECT_LT(store.diskUsageBytes(), 100000) << "only the generation markers are left";
    EXPECT_EQ(row("whisper/openai_whisper-base").actionTitle, "Download & Use");
    // The engine folders keep their generation marker.
    EXPECT_TRUE(fs::exists(*store.paths().modelDirectory(ID::Whisper) / LocalModelPaths::kMarkerFileName));
}

TEST_F(SpeechModelSettingsTest, DeleteAllKeepsAModelBeingDownloadedAndSaysSo) {
    install(kBase);
    const fs::path running = install(kSmall, 0.8); // counts as downloaded while its download still runs
    install(kParakeet);
    load();
    store.report({Phase::Downloading, 0.8, "Downloading openai_whisper-small"}, kSmall);

    settings->requestDeleteAll();
    const auto confirmation = settings->deleteAllConfirmation();
    EXPECT_EQ(confirmation.message, "Frees " +
                                        formatByteCount(settings->folderSize(kBase) +
                                                        LocalModelPaths::directorySize(
                                                            *store.paths().modelDirectory(ID::Parakeet))) +
                                        ". They download again the next time you use them. A model that is "
                                        "still downloading is kept.");
    settings->confirmDeleteAll();
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(store.preparing().count(kSmall.id()));
    EXPECT_EQ(settings->installedModels(), std::vector<LocalModel>{kSmall});
    EXPECT_TRUE(stopped.empty());
}

} // namespace
} // namespace talvora
