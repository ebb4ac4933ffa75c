#include "Transcription/LocalModelPaths.h"

#include "Transcription/LocalModelCatalog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ID = TranscriptionEngineID;
using testing::readFile;
using testing::writeFile;

class LocalModelPathsTest : public ::testing::Test {
protected:
    testing::TempDir temp;
    LocalModelPaths paths{temp / "data"};
    fs::path root() const { return temp.path() / "data" / "Talvora" / "Models"; }
    fs::path engineFolder(ID engine) const { return root() / std::string(rawValue(engine)); }
    fs::path marker(ID engine) const { return engineFolder(engine) / LocalModelPaths::kMarkerFileName; }
    // Creates the engine folder with a current marker, as a first use would.
    fs::path prepared(ID engine) {
        auto folder = paths.modelDirectory(engine);
        EXPECT_TRUE(folder);
        return folder ? *folder : fs::path();
    }
};

TEST_F(LocalModelPathsTest, RootIsTalvoraModelsUnderTheDataHomeAndIsNotCreated) {
    auto modelsRoot = paths.modelsRoot();
    ASSERT_TRUE(modelsRoot);
    EXPECT_EQ(*modelsRoot, root());
    EXPECT_FALSE(fs::exists(root()));

    auto unknown = LocalModelPaths(fs::path("relative/data")).modelsRoot();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().domain, LocalModelFileError::kDomain);
    EXPECT_FALSE(LocalModelPaths(fs::path()).modelDirectory(ID::Whisper));
}

TEST_F(LocalModelPathsTest, FirstUseCreatesTheEngineFolderAndMarksIt) {
    auto folder = paths.modelDirectory(ID::Whisper);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, engineFolder(ID::Whisper));
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(readFile(marker(ID::Whisper)), "1");
    EXPECT_FALSE(fs::exists(engineFolder(ID::Parakeet)));
}

TEST_F(LocalModelPathsTest, AFolderFromBeforeTheMarkerKeepsItsModels) {
    writeFile(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights.bin", "w");
    ASSERT_TRUE(paths.modelDirectory(ID::Whisper));
    EXPECT_TRUE(fs::exists(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights.bin"));
    EXPECT_EQ(readFile(marker(ID::Whisper)), "1");
}

TEST_F(LocalModelPathsTest, AnotherGenerationEmptiesTheEngineFolderOnce) {
    for (const std::string contents : {"2", "1\n", " 1", ""}) {
        SCOPED_TRACE("marker: [" + contents + "]");
        fs::remove_all(root());
        writeFile(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights.bin", "w");
        writeFile(engineFolder(ID::Whisper) / ".hidden" / "cache", "c");
        writeFile(engineFolder(ID::Whisper) / "loose-file", "f");
        writeFile(marker(ID::Whisper), contents);
        writeFile(engineFolder(ID::Parakeet) / "parakeet-tdt-0.6b-v3" / "model", "p");
        writeFile(marker(ID::Parakeet), "2");

        ASSERT_TRUE(paths.modelDirectory(ID::Whisper));
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(engineFolder(ID::Whisper)))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{LocalModelPaths::kMarkerFileName});
        EXPECT_EQ(readFile(marker(ID::Whisper)), "1");
        // Only the engine folder asked for is checked.
        EXPECT_TRUE(fs::exists(engineFolder(ID::Parakeet) / "parakeet-tdt-0.6b-v3" / "model"));

        // Once marked, a new download survives the next request.
        writeFile(engineFolder(ID::Whisper) / "openai_whisper-base" / "weights.bin", "w");
        ASSERT_TRUE(paths.modelDirectory(ID::Whisper));
        EXPECT_TRUE(fs::exists(engineFolder(ID::Whisper) / "openai_whisper-base" / "weights.bin"));
    }
}

TEST_F(LocalModelPathsTest, AMarkerThatIsNotTextDeletesNothing) {
    for (const std::string& contents : {std::string("\xFF\xFE"), std::string(5000, '2')}) {
        fs::remove_all(root());
        writeFile(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights.bin", "w");
        writeFile(marker(ID::Whisper), contents);
        ASSERT_TRUE(paths.modelDirectory(ID::Whisper));
        EXPECT_TRUE(fs::exists(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights.bin"));
        EXPECT_EQ(readFile(marker(ID::Whisper)), "1");
    }
}

TEST_F(LocalModelPathsTest, TheCurrentGenerationLeavesEverythingAlone) {
    writeFile(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights.bin", "w");
    writeFile(marker(ID::Whisper), "1");
    auto before = fs::last_write_time(marker(ID::Whisper));
    ASSERT_TRUE(paths.modelDirectory(ID::Whisper));
    EXPECT_TRUE(fs::exists(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights.bin"));
    EXPECT_EQ(fs::last_write_time(marker(ID::Whisper)), before);
}

TEST_F(LocalModelPathsTest, SomethingElseInPlaceOfTheEngineFolderIsAnErrorAndIsKept) {
    writeFile(engineFolder(ID::Whisper), "not a folder");
    auto folder = paths.modelDirectory(ID::Whisper);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().domain, LocalModelFileError::kDomain);
    EXPECT_EQ(readFile(engineFolder(ID::Whisper)), "not a folder");
    EXPECT_FALSE(paths.modelFolder(ID::Whisper, "openai_whisper-small"));
    EXPECT_FALSE(paths.isInstalled(ID::Whisper, "openai_whisper-small"));
}

TEST_F(LocalModelPathsTest, FindsTheModelFolderWithinTheDepthLimit) {
    struct Case {
        const char* name;
        ID engine;
        const char* variant;
        std::vector<std::string> files; // relative to the engine folder; a trailing "/" makes an empty folder
        const char* expected;           // relative to the engine folder; nullptr: not found
    };
    const Case cases[] = {
        {"case ignored, a few levels down",
         ID::Whisper,
         "openai_whisper-small",
         {"models/keldrin/OPENAI_WHISPER-SMALL/config.json"},
         "models/keldrin/OPENAI_WHISPER-SMALL"},
        {"seven levels down",
         ID::Whisper,
         "openai_whisper-small",
         {"1/2/3/4/5/6/openai_whisper-small/weights"},
         "1/2/3/4/5/6/openai_whisper-small"},
        {"eight levels down",
         ID::Whisper,
         "openai_whisper-small",
         {"1/2/3/4/5/6/7/openai_whisper-small/weights"},
         nullptr},
        {"inside a hidden folder",
         ID::Whisper,
         "openai_whisper-small",
         {".cache/openai_whisper-small/weights"},
         nullptr},
        {"a folder holding only a hidden file counts",
         ID::Whisper,
         "openai_whisper-base",
         {"openai_whisper-base/.partial"},
         "openai_whisper-base"},
        {"an empty match is passed over for a full one",
         ID::Whisper,
         "openai_whisper-base",
         {"a/openai_whisper-base/", "b/c/openai_whisper-base/weights"},
         "b/c/openai_whisper-base"},
        {"Parakeet is looked for under its install folder",
         ID::Parakeet,
         "v3",
         {"v3/model", "repo/parakeet-tdt-0.6b-v3/model"},
         "repo/parakeet-tdt-0.6b-v3"},
        {"a variant outside the catalogue by its own name",
         ID::Whisper,
         "custom-distil",
         {"custom-distil/weights"},
         "custom-distil"},
        {"a file of that name is not a folder",
         ID::Whisper,
         "openai_whisper-small",
         {"openai_whisper-small"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::path folder = prepared(c.engine);
        for (const auto& file : c.files) {
            if (file.ends_with('/')) {
                fs::create_directories(folder / file);
            } else {
                writeFile(folder / file, "x");
            }
        }
        auto found = paths.modelFolder(c.engine, c.variant);
        if (c.expected) {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, folder / c.expected);
        } else {
            EXPECT_FALSE(found) << found->string();
        }
    }
}

TEST_F(LocalModelPathsTest, EmptyFoldersAndLinksAreNotModels) {
    fs::path folder = prepared(ID::Whisper);
    fs::create_directories(folder / "openai_whisper-small");
    EXPECT_FALSE(paths.modelFolder(ID::Whisper, "openai_whisper-small"));

    // A link, even to a real model, is never followed: the search and deletions stay in the models tree.
    writeFile(temp / "elsewhere" / "openai_whisper-base" / "weights", "w");
    fs::create_directory_symlink(temp / "elsewhere" / "openai_whisper-base", folder / "openai_whisper-base");
    fs::create_directory_symlink(temp / "elsewhere", folder / "linked");
    EXPECT_FALSE(paths.modelFolder(ID::Whisper, "openai_whisper-base"));

    EXPECT_FALSE(paths.modelFolder(ID::AppleSpeech, "openai_whisper-small"));
    EXPECT_FALSE(paths.modelFolder(ID::Whisper, ""));
    EXPECT_FALSE(fs::exists(root() / "appleSpeech"));
}

TEST_F(LocalModelPathsTest, InstalledNeedsSeventyPercentOfTheCatalogueSize) {
    for (const auto& model : LocalModelCatalog::allModels()) {
        SCOPED_TRACE(model.id());
        // Exactly 70% counts (as the product of doubles gives it); one byte less does not.
        auto seventyPercent = static_cast<std::int64_t>(model.approximateBytes / 10 * 7);
        EXPECT_TRUE(LocalModelPaths::meetsInstalledSize(seventyPercent, model.approximateBytes));
        EXPECT_FALSE(LocalModelPaths::meetsInstalledSize(seventyPercent - 1, model.approximateBytes));
    }
    EXPECT_TRUE(LocalModelPaths::meetsInstalledSize(0, 0));
}

TEST_F(LocalModelPathsTest, InstalledCheck) {
    fs::path folder = prepared(ID::Whisper);
    // A partial download of a catalogue model is not installed.
    writeFile(folder / "openai_whisper-small" / "weights", std::string(8192, 'w'));
    EXPECT_FALSE(paths.isInstalled(ID::Whisper, "openai_whisper-small"));
    // A model the catalogue does not size counts once its folder is there.
    writeFile(folder / "custom-distil" / "weights", "w");
    EXPECT_TRUE(paths.isInstalled(ID::Whisper, "custom-distil"));
    EXPECT_FALSE(paths.isInstalled(ID::Whisper, "openai_whisper-base"));
    EXPECT_FALSE(paths.isInstalled(ID::AppleSpeech, ""));
    EXPECT_FALSE(paths.isInstalled(ID::Whisper, ""));
}

TEST_F(LocalModelPathsTest, SizesCountAllocatedBytesOfRegularFilesOnly) {
    EXPECT_EQ(paths.diskUsageBytes(), 0); // no root yet

    const std::int64_t chunk = 64 * 1024;
    fs::path whisper = prepared(ID::Whisper);
    fs::path parakeet = prepared(ID::Parakeet);
    // The engine folders and their generation markers, nothing downloaded: nothing to show or free.
    ASSERT_TRUE(fs::exists(whisper / LocalModelPaths::kMarkerFileName));
    EXPECT_EQ(paths.diskUsageBytes(), 0);
    EXPECT_EQ(LocalModelPaths::directorySize(whisper), 0);
    writeFile(whisper / "openai_whisper-small" / "a.bin", std::string(chunk, 'a'));
    writeFile(whisper / ".hidden" / "b.bin", std::string(chunk, 'b'));
    writeFile(parakeet / "parakeet-tdt-0.6b-v3" / "c.bin", std::string(chunk, 'c'));
    // Outside the tree, reached only through a link: never counted.
    writeFile(temp / "elsewhere" / "big.bin", std::string(4 * 1024 * 1024, 'x'));
    fs::create_symlink(temp / "elsewhere" / "big.bin", whisper / "link.bin");
    fs::create_directory_symlink(temp / "elsewhere", whisper / "linked-folder");

    std::int64_t whisperSize = LocalModelPaths::directorySize(whisper);
    EXPECT_GE(whisperSize, 2 * chunk);
    EXPECT_LT(whisperSize, 2 * chunk + 1024 * 1024);
    std::int64_t total = paths.diskUsageBytes();
    EXPECT_GE(total, 3 * chunk);
    EXPECT_LT(total, 3 * chunk + 1024 * 1024);

    // A sparse file (how an interrupted download may look) takes less than its length.
    {
        std::FILE* f = std::fopen((whisper / "sparse.bin").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fseek(f, 64 * 1024 * 1024, SEEK_SET);
        std::fputc('x', f);
        std::fclose(f);
    }
    EXPECT_LT(LocalModelPaths::directorySize(whisper), whisperSize + 1024 * 1024);
    EXPECT_EQ(LocalModelPaths::directorySize(temp / "missing"), 0);
}

} // namespace
} // namespace talvora
