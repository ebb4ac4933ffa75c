#include "platform/linux/PocketSphinxModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

void makeModel(const std::filesystem::path& root, const std::string& name, bool withMdef = true,
               bool withLm = true, bool withDict = true) {
    std::filesystem::create_directories(root / name / name);
    if (withMdef) testing::writeFile(root / name / name / "mdef", "x");
    if (withLm) testing::writeFile(root / name / (name + ".lm.bin"), "x");
    if (withDict) testing::writeFile(root / name / ("cmudict-" + name + ".dict"), "x");
}

TEST(PocketSphinxModel, EachCompleteModelFolderIsOneLocale) {
    testing::TempDir root;
    makeModel(root.path(), "en-us");
    makeModel(root.path(), "fr_fr");
    makeModel(root.path(), "de-de", false);             // no acoustic model
    makeModel(root.path(), "es-es", true, false);       // no language model
    makeModel(root.path(), "it-it", true, true, false); // no dictionary
    makeModel(root.path(), ".hidden");
    testing::writeFile(root / "README", "not a model");

    auto models = PocketSphinxModel::scan(root.path());
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].locale, "en-US");
    EXPECT_EQ(models[0].acousticModel, root / "en-us" / "en-us");
    EXPECT_EQ(models[0].languageModel, root / "en-us" / "en-us.lm.bin");
    EXPECT_EQ(models[0].dictionary, root / "en-us" / "cmudict-en-us.dict");
    EXPECT_EQ(models[1].locale, "fr-FR");
}

TEST(PocketSphinxModel, AMissingFolderHasNoModels) {
    EXPECT_TRUE(PocketSphinxModel::scan("/nonexistent/talvora/models").empty());
}

TEST(PocketSphinxModel, FolderNamesBecomeLocales) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"en-us", "en-US"},           {"pt_br", "pt-BR"},   {"DE", "de"},
        {"zh-hant-tw", "zh-Hant-TW"}, {"es-419", "es-419"},
    };
    for (const auto& [folder, locale] : cases)
        EXPECT_EQ(PocketSphinxModel::localeForFolder(folder), locale) << folder;
}

TEST(PocketSphinxModel, TheSystemModelIsFoundWhereThePackageInstallsIt) {
    auto models = PocketSphinxModel::scan("/usr/share/pocketsphinx/model");
    if (models.empty()) GTEST_SKIP() << "pocketsphinx-en-us is not installed (test.sh installs it)";
    EXPECT_EQ(models.front().locale, "en-US");
}

} // namespace
} // namespace talvora
