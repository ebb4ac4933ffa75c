#include "Murmant/Core/ModelSetup.h"

#include "Murmant/Core/Constants.h"
#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/Logging.h"

#include "support/FakeModelHub.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora::murmant {
namespace {

namespace fs = std::filesystem;
using keldrin::HubClientError;
using keldrin::Logging;
using talvora::testing::FakeModelHub;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kRepo = ModelSetup::defaultModelRepo;

class ModelSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        for (const std::string folder :
             {"openai_whisper-base", "openai_whisper-base.en", "openai_whisper-large-v3",
              "distil-whisper_distil-large-v3", "openai_whisper-small", "custom_whisper-small",
              "keldrin_custom-remote-model"}) {
            hub.addFile(kRepo, folder + "/AudioEncoder.mlmodelc/weights.bin", folder + " weights", true);
            hub.addFile(kRepo, folder + "/TextDecoder.mlmodelc/model.json",
                        "{\"folder\": \"" + folder + "\"}");
        }
        Logging::updateLogLevel(Logging::LogLevel::debug);
        Logging::updateCallback([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        Logging::updateCallback(nullptr);
        Logging::updateLogLevel(Logging::LogLevel::none);
    }
    fs::path mirror() const { return base.path() / "models" / "keldrinlabs" / "murmant-coreml"; }
    std::vector<std::string> mirroredFolders() const {
        std::vector<std::string> folders;
        std::error_code ec;
        for (fs::directory_iterator it(mirror(), ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name != ".talvora-hub") folders.push_back(name);
        }
        std::sort(folders.begin(), folders.end());
        return folders;
    }
    Result<fs::path, Error> download(const std::string& variant, const std::string& endpoint = "") {
        return ModelSetup::download(variant, base.path(), false, kRepo, std::nullopt,
                                    endpoint.empty() ? hub.endpoint() : endpoint);
    }
    Result<std::optional<fs::path>, Error> setup(std::optional<std::string> model,
                                                 const std::string& endpoint = "") {
        // A named repository is mirrored as it is (no standard checkpoint conversion).
        return ModelSetup::setupModels(model, base.path(), kRepo, std::nullopt, std::nullopt, true,
                                       Constants::defaultRemoteConfigName,
                                       endpoint.empty() ? hub.endpoint() : endpoint, false);
    }
    bool logged(const std::string& fragment) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }

    FakeModelHub hub;
    talvora::testing::TempDir base;
    std::vector<std::string> lines;
};

TEST_F(ModelSetupTest, OneMatchingFolderDownloadsWithTheSearchPattern) {
    std::vector<double> progress;
    auto folder =
        ModelSetup::download("distil-large-v3", base.path(), false, kRepo, std::nullopt, hub.endpoint(),
                             [&](const keldrin::Progress& p) { progress.push_back(p.fractionCompleted()); });
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, mirror() / "distil-whisper_distil-large-v3");
    EXPECT_EQ(talvora::testing::readFile(*folder / "AudioEncoder.mlmodelc/weights.bin"),
              "distil-whisper_distil-large-v3 weights");
    EXPECT_THAT(mirroredFolders(), ElementsAre("distil-whisper_distil-large-v3"));
    EXPECT_EQ(hub.count("GET", "/api/"), 2); // the search, then the snapshot's own listing
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(logged("Searching for models matching \"*distil-large-v3/*\" in keldrinlabs/murmant-coreml"));
    EXPECT_TRUE(logged("Downloading model distil-whisper_distil-large-v3..."));
}

TEST_F(ModelSetupTest, SeveralMatchingFoldersAreNarrowedToTheOpenaiOne) {
    for (const auto& [variant, expected] : std::vector<std::pair<std::string, std::string>>{
             {"large-v3", "openai_whisper-large-v3"}, {"small", "openai_whisper-small"}}) {
        auto folder = download(variant);
        ASSERT_TRUE(folder) << variant << ": " << folder.error().message;
        EXPECT_EQ(*folder, mirror() / expected);
        EXPECT_TRUE(logged("Multiple models found matching \"*" + variant + "/*\""));
    }
    EXPECT_THAT(mirroredFolders(), ElementsAre("openai_whisper-large-v3", "openai_whisper-small"));
}

TEST_F(ModelSetupTest, NoMatchingFolderListsTwiceAndSetupReportsModelNotFound) {
    auto folder = download("medium");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message,
              "No models found matching \"*openai*medium/*\" in keldrinlabs/murmant-coreml (models)");
    EXPECT_EQ(hub.count("GET", "/api/"), 2);

    auto setup = this->setup(std::string("medium"));
    ASSERT_FALSE(setup);
    auto whisper = WhisperError::from(setup.error());
    ASSERT_TRUE(whisper);
    EXPECT_EQ(whisper->errorCase(), WhisperError::Case::modelsUnavailable);
    EXPECT_EQ(whisper->message(),
              "Model not found. Please check the model or repo name and try again.\n"
              "Error: No models found matching \"*openai*medium/*\" in keldrinlabs/murmant-coreml (models)");
}

TEST_F(ModelSetupTest, GivenFolderOrNoDownloadNeedsNoHub) {
    auto given =
        ModelSetup::setupModels(std::string("base"), base.path(), std::nullopt, std::nullopt,
                                std::string("/does/not/exist"), true, "config.json", hub.endpoint(), false);
    ASSERT_TRUE(given);
    EXPECT_EQ(*given, fs::path("/does/not/exist"));
    auto off = ModelSetup::setupModels(std::string("base"), base.path(), std::nullopt, std::nullopt,
                                       std::nullopt, false, "config.json", hub.endpoint(), false);
    ASSERT_TRUE(off);
    EXPECT_EQ(*off, std::nullopt);
    EXPECT_TRUE(hub.hub().requests().empty());
}

TEST_F(ModelSetupTest, WithoutANetworkACompleteMirrorIsUsed) {
    const std::string unreachable = "http://127.0.0.1:1";
    // Never downloaded: the network failure itself comes through, not "Model not found".
    auto never = setup(std::string("base"), unreachable);
    ASSERT_FALSE(never);
    EXPECT_TRUE(HubClientError::is(never.error(), HubClientError::NetworkError)) << never.error().message;

    ASSERT_TRUE(setup(std::string("base")));
    auto offline = setup(std::string("base"), unreachable);
    ASSERT_TRUE(offline) << offline.error().message;
    EXPECT_EQ(*offline, mirror() / "openai_whisper-base");

    // A variant whose folder was never mirrored is still not found.
    auto other = setup(std::string("small"), unreachable);
    ASSERT_FALSE(other);
    EXPECT_THAT(other.error().message, HasSubstr("could not be reached"));

    // A damaged file is reported as such, not as a missing model.
    fs::resize_file(mirror() / "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin", 3);
    auto damaged = setup(std::string("base"), unreachable);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(HubClientError::is(damaged.error(), HubClientError::MirrorDamaged))
        << damaged.error().message;
    EXPECT_FALSE(WhisperError::from(damaged.error()));
    // Online again, the file is repaired.
    ASSERT_TRUE(setup(std::string("base")));
    EXPECT_EQ(talvora::testing::readFile(mirror() / "openai_whisper-base/AudioEncoder.mlmodelc/weights.bin"),
              "openai_whisper-base weights");
}

TEST_F(ModelSetupTest, ServerNamesThatLeaveTheMirrorAreRefused) {
    hub.change(kRepo, [](FakeModelHub::RepoData& data) {
        data.listedNames =
            std::vector<std::string>{"../../../escape_whisper-base/x", "openai_whisper-base/x"};
    });
    auto folder = setup(std::string("base"));
    ASSERT_FALSE(folder);
    EXPECT_TRUE(HubClientError::is(folder.error(), HubClientError::UnsafeFileName)) << folder.error().message;
    EXPECT_FALSE(fs::exists(base.path() / "escape_whisper-base"));
    EXPECT_FALSE(fs::exists(base.path().parent_path() / "escape_whisper-base"));
    EXPECT_EQ(hub.count("HEAD"), 0);
}

TEST_F(ModelSetupTest, RemoteConfigurationPicksTheVariantAndFallsBackWhenUnusable) {
    // No configuration file: the built-in one, with the info line.
    auto fallback =
        ModelSetup::fetchModelSupportConfig(kRepo, base.path(), std::nullopt, "config.json", hub.endpoint());
    EXPECT_EQ(fallback.repoName, Constants::fallbackModelSupportConfig().repoName);
    EXPECT_TRUE(logged(
        "No config files found matching \"config.json\" in keldrinlabs/murmant-coreml, using fallback"));

    // A configuration whose one group covers every device (the empty identifier prefixes them all).
    const std::string config = R"({"name": "remote-models", "version": "1", "device_support": [
        {"identifiers": [""], "models": {"default": "custom-remote-model",
         "supported": ["custom-remote-model", "openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny"]}}]})";
    hub.addFile(kRepo, "config.json", config);
    hub.addFile(kRepo, "openai_whisper-base/config.json", "{}");
    auto remote =
        ModelSetup::fetchModelSupportConfig(kRepo, base.path(), std::nullopt, "*config.json", hub.endpoint());
    EXPECT_EQ(remote.repoName, "remote-models");
    EXPECT_TRUE(
        logged("Multiple config files found (2): [\"config.json\", \"openai_whisper-base/config.json\"]. "
               "Using first matching file: config.json"));

    auto folder = setup(std::nullopt);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, mirror() / "keldrin_custom-remote-model");

    auto available = ModelSetup::fetchAvailableModels(kRepo, {"*base*", "*whisper-base"}, base.path(),
                                                      std::nullopt, "config.json", hub.endpoint());
    ASSERT_TRUE(available);
    EXPECT_THAT(*available, ElementsAre("openai_whisper-base", "openai_whisper-base.en"));

    // A configuration that does not decode: an error line and the built-in one.
    hub.addFile(kRepo, "config.json", "{\"name\": ");
    auto broken =
        ModelSetup::fetchModelSupportConfig(kRepo, base.path(), std::nullopt, "config.json", hub.endpoint());
    EXPECT_EQ(broken.repoName, Constants::fallbackModelSupportConfig().repoName);
    EXPECT_TRUE(logged("Fetch model support config failed with error: "));
}

} // namespace
} // namespace talvora::murmant
