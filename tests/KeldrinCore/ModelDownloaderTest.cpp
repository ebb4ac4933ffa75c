#include "KeldrinCore/ModelDownloader.h"
#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/ModelDownloaderError.h"

#include "support/FakeModelHub.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora::keldrin {
namespace {

namespace fs = std::filesystem;
using talvora::testing::FakeModelHub;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kRepoId = "keldrinlabs/speaker-models";

TEST(ModelInfoTest, PatternsDescriptionsAndFolders) {
    ModelInfo full{"v1", "fp16", "Embedder", MLComputeUnits::CpuAndNeuralEngine};
    ModelInfo variantOnly{std::nullopt, "fp16", "Embedder", MLComputeUnits::CpuOnly};
    ModelInfo nameOnly{std::nullopt, std::nullopt, "Embedder", MLComputeUnits::CpuAndGPU};
    EXPECT_EQ(full.downloadPattern(), "Embedder/v1/fp16/*");
    EXPECT_EQ(variantOnly.downloadPattern(), "Embedder/*/fp16/*");
    EXPECT_EQ(nameOnly.downloadPattern(), "Embedder/*/*/*");
    EXPECT_EQ(full.description(), "Embedder/v1/fp16");
    EXPECT_EQ(variantOnly.description(), "Embedder/fp16");
    EXPECT_EQ(nameOnly.description(), "Embedder");
    EXPECT_EQ(full.debugDescription(),
              "ModelInfo(name: Embedder, version: v1, variant: fp16, computeUnit: cpuAndNeuralEngine)");
    EXPECT_EQ(nameOnly.debugDescription(),
              "ModelInfo(name: Embedder, version: nil, variant: nil, computeUnit: cpuAndGPU)");
    // An absent level is a wildcard in the pattern but no folder at all on disk.
    EXPECT_EQ(variantOnly.modelURL("/m"), fs::path("/m/Embedder/fp16"));
    EXPECT_EQ(full.findBaseFolder("/m/repo/Embedder/v1/fp16"), fs::path("/m/repo"));
    EXPECT_EQ(full.findBaseFolder("/m/repo/Other/v1"), std::nullopt);
    EXPECT_EQ(full.findBaseFolder("/"), std::nullopt);
}

class ModelDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        hub.addFile(kRepoId, "Embedder/v1/fp16/Embedder.mlmodelc/weights.bin", std::string(500, 'e'), true);
        hub.addFile(kRepoId, "Embedder/v1/fp16/Embedder.mlmodelc/model.json", "{}");
        hub.addFile(kRepoId, "Segmenter/v1/fp16/Segmenter.mlmodelc/model.json", "{}");
        hub.addFile(kRepoId, "config.json", "{}");
    }
    ModelDownloadConfig config(std::string endpoint = "") const {
        return ModelDownloadConfig{base.path().string(),
                                   kRepoId,
                                   std::string(""),
                                   std::nullopt,
                                   false,
                                   endpoint.empty() ? hub.endpoint() : endpoint,
                                   "main"};
    }
    ModelDownloader::StateCallback recorder() {
        return [this](ModelState state) { states.push_back(state); };
    }
    fs::path mirror() const { return base.path() / "models" / "keldrinlabs" / "speaker-models"; }

    FakeModelHub hub;
    talvora::testing::TempDir base;
    talvora::testing::TempDir localModels;
    std::vector<ModelState> states;
    const ModelInfo embedder{"v1", "fp16", "Embedder", MLComputeUnits::All};
};

TEST_F(ModelDownloaderTest, ResolvesFromTheGivenFolderTheMirrorOrTheHub) {
    ModelDownloader downloader(config());
    // Not anywhere yet, download off: no state change, the "download disabled" failure.
    auto disabled =
        downloader.resolveModel("Embedder", embedder, std::nullopt, std::nullopt, false, recorder());
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error().message, "No model found for Embedder (download disabled)");
    EXPECT_THAT(states, IsEmpty());

    // Download on: downloading, then downloaded; the file URL below the mirror.
    auto downloaded =
        downloader.resolveModel("Embedder", embedder, std::nullopt, std::nullopt, true, recorder());
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    EXPECT_EQ(*downloaded, mirror() / "Embedder/v1/fp16/Embedder.mlmodelc");
    EXPECT_THAT(states, ElementsAre(ModelState::downloading, ModelState::downloaded));
    EXPECT_FALSE(fs::exists(mirror() / "Segmenter")); // only the model's own files

    // Now in the mirror: found there, "downloaded" alone, nothing fetched.
    states.clear();
    hub.hub().clearRequests();
    auto cached =
        downloader.resolveModel("Embedder", embedder, std::nullopt, std::nullopt, false, recorder());
    ASSERT_TRUE(cached);
    EXPECT_THAT(states, ElementsAre(ModelState::downloaded));
    EXPECT_EQ(hub.count("GET", "/keldrinlabs/speaker-models/resolve/"), 0);

    // A given folder that holds it wins, without any state report; one that lacks it is no error.
    fs::create_directories(localModels / "Embedder/v1/fp16/Embedder.mlmodelc");
    states.clear();
    auto given =
        downloader.resolveModel("Embedder", embedder, localModels.path(), std::nullopt, false, recorder());
    ASSERT_TRUE(given);
    EXPECT_EQ(*given, localModels.path() / "Embedder/v1/fp16/Embedder.mlmodelc");
    EXPECT_THAT(states, IsEmpty());
    auto path =
        downloader.resolveModelPath("Segmenter", ModelInfo{"v1", "fp16", "Segmenter", MLComputeUnits::All},
                                    localModels.path(), std::nullopt, true, nullptr);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (mirror() / "Segmenter/v1/fp16/Segmenter.mlmodelc").string());
}

TEST_F(ModelDownloaderTest, DownloadThatLacksTheModelFailsAfterReportingDownloading) {
    ModelDownloader downloader(config());
    auto missing = downloader.resolveModel("Other", embedder, std::nullopt, std::nullopt, true, recorder());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No model found for Other");
    EXPECT_THAT(states, ElementsAre(ModelState::downloading));

    states.clear();
    ModelInfo absent{"v9", std::nullopt, "Nothing", MLComputeUnits::All};
    auto offline = downloader.downloadModel(absent, std::nullopt, true);
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().message,
              "No models found matching \"Nothing/v9/*/*\" in keldrinlabs/speaker-models");
}

TEST_F(ModelDownloaderTest, MirrorServesWithoutANetworkAndReportsDamage) {
    ASSERT_TRUE(ModelDownloader(config()).resolveModel("Embedder", embedder, std::nullopt, std::nullopt, true,
                                                       nullptr));
    // The hub is gone: the listing of the last download says what the mirror must hold, and it does.
    ModelDownloader unreachable(config("http://127.0.0.1:1"));
    auto cached =
        unreachable.resolveModel("Embedder", embedder, std::nullopt, std::nullopt, false, recorder());
    ASSERT_TRUE(cached) << cached.error().message;
    EXPECT_THAT(states, ElementsAre(ModelState::downloaded));

    // A truncated weight file is reported as damage, not as a model that was never downloaded.
    fs::resize_file(mirror() / "Embedder/v1/fp16/Embedder.mlmodelc/weights.bin", 10);
    states.clear();
    auto damaged =
        unreachable.resolveModel("Embedder", embedder, std::nullopt, std::nullopt, false, recorder());
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(HubClientError::is(damaged.error(), HubClientError::MirrorDamaged))
        << damaged.error().message;
    EXPECT_THAT(states, IsEmpty());
}

TEST_F(ModelDownloaderTest, ResolveRepoChecksOnlyTheFixedFolderOfEachPattern) {
    ModelDownloader downloader(config());
    // No pattern: the mirror as it is, without the hub, even with download off.
    auto empty = downloader.resolveRepo({}, std::nullopt, false, nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, mirror());
    EXPECT_TRUE(hub.hub().requests().empty());

    struct Case {
        const char* name;
        std::vector<std::string> patterns;
        std::function<void()> prepare;
        bool present;
    };
    for (const Case& c : std::vector<Case>{
             {"wildcard first", {"*"}, [] {}, false},
             {"single file",
              {"config.json"},
              [&] { talvora::testing::writeFile(mirror() / "config.json", "{}"); },
              false},
             {"empty fixed folder",
              {"Segmenter/v1/*"},
              [&] { fs::create_directories(mirror() / "Segmenter/v1"); },
              false},
             {"fixed folder with an entry",
              {"Segmenter/v1/*"},
              [&] { talvora::testing::writeFile(mirror() / "Segmenter/v1/anything", ""); },
              true},
         }) {
        c.prepare();
        auto local = downloader.resolveRepo(c.patterns, std::nullopt, false, nullptr);
        EXPECT_EQ(local.ok(), c.present) << c.name;
        if (!c.present) {
            EXPECT_EQ(
                local.error().message,
                "No local models found for repo 'keldrinlabs/speaker-models' and download is disabled.");
        }
    }
    // Missing with download on: fetched, with progress.
    std::vector<double> progress;
    auto fetched = downloader.resolveRepo({"Embedder/v1/*"}, std::nullopt, true, [&](const Progress& p) {
        progress.push_back(p.fractionCompleted());
    });
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_TRUE(fs::exists(mirror() / "Embedder/v1/fp16/Embedder.mlmodelc/weights.bin"));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_THAT(*downloader.fetchFilenames({"Segmenter/*"}, std::nullopt),
                ElementsAre("Segmenter/v1/fp16/Segmenter.mlmodelc/model.json"));
}

TEST_F(ModelDownloaderTest, CompiledModelWinsOverAPackage) {
    ModelDownloader downloader(config());
    fs::create_directories(localModels / "M.mlpackage/Data/com.apple.CoreML");
    talvora::testing::writeFile(localModels / "M.mlpackage/Data/com.apple.CoreML/model.mlmodel", "");
    EXPECT_EQ(downloader.modelURLIfExists(localModels.path(), "M"),
              localModels.path() / "M.mlpackage/Data/com.apple.CoreML/model.mlmodel");
    fs::create_directories(localModels / "M.mlmodelc");
    EXPECT_EQ(downloader.modelURLIfExists(localModels.path(), "M"), localModels.path() / "M.mlmodelc");
    EXPECT_EQ(downloader.modelURLIfExists(localModels.path(), "Absent"), std::nullopt);
}

} // namespace
} // namespace talvora::keldrin
