// Whisper variants made from the standard checkpoints on the model hub: the download, the conversion into
// a staging folder, the revision record, the reuse of a converted folder, and what a failure leaves behind.
// The conversion itself is stood in for by a writer of small random variants (or a broken one), so these
// tests look only at how the folders are handled.
#include "Murmant/Core/Constants.h"
#include "Murmant/Core/ModelSetup.h"
#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/HubClientError.h"

#include "platform/ml/MLModel.h"
#include "platform/ml/WhisperModelWriter.h"

#include "support/FakeModelHub.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvora::murmant {
namespace {

namespace fs = std::filesystem;
using keldrin::HubClientError;
using talvora::testing::FakeModelHub;
using ::testing::HasSubstr;
using Phase = ModelPreparationStep::Phase;

const std::string kSource = "openai/whisper-tiny";
const std::string kVariant = "openai_whisper-tiny";
const WhisperDimensions kDims{80, 10, 32, 2, 2, 50, 16, 32, 2, 2};
const std::string kFirstCommit = "1111111111111111111111111111111111111111";
const std::string kSecondCommit = "2222222222222222222222222222222222222222";

// Writes a small random variant (seeded by the checkpoint's weights file) and copies nothing else.
struct RandomConversion {
    int calls = 0;
    std::uint64_t seed = 1;
    // Breaks the written variant the way a faulty conversion could.
    std::function<void(const fs::path&)> damage;
    std::optional<Error> failure;

    ModelSetup::CheckpointConversion function() {
        return [this](const fs::path& checkpoint, const fs::path& destination,
                      const WhisperCheckpointConversion& options) -> Result<void, Error> {
            ++calls;
            EXPECT_TRUE(fs::exists(checkpoint / "model.safetensors"));
            if (options.progress) options.progress(0.5);
            if (failure) {
                // A converter that gave up half-way leaves files behind.
                talvora::testing::writeFile(destination / "AudioEncoder.mlmodelc" / "model.json", "{");
                return fail(*failure);
            }
            WhisperModelWriter::RandomOptions random;
            random.dimensions = kDims;
            random.cacheLength = 16;
            random.seed = seed;
            if (auto written = WhisperModelWriter::writeRandomVariant(destination, random); !written)
                return written;
            if (damage) damage(destination);
            if (options.progress) options.progress(1.0);
            return {};
        };
    }
};

class StandardCheckpointSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        publish(kFirstCommit, "weights one");
    }
    void publish(const std::string& commit, const std::string& weights) {
        hub.addFile(kSource, "config.json", "{\"d_model\": 32}");
        hub.addFile(kSource, "generation_config.json", "{}");
        hub.addFile(kSource, "model.safetensors", weights, true);
        hub.addFile(kSource, "preprocessor_config.json", "{}");
        hub.addFile(kSource, "tokenizer.json", "{\"model\": {}}");
        hub.addFile(kSource, "tokenizer_config.json", "{}");
        hub.addFile(kSource, "README.md", "not needed");
        hub.change(kSource, [&](FakeModelHub::RepoData& data) { data.commit = commit; });
    }
    fs::path mirror() const { return base.path() / "models" / "keldrinlabs" / "murmant-coreml"; }
    fs::path converted() const { return mirror() / kVariant; }
    fs::path checkpoint() const { return base.path() / "models" / "openai" / "whisper-tiny"; }

    Result<fs::path, Error> prepare(const std::string& endpoint = "") {
        steps.clear();
        return ModelSetup::prepareStandardCheckpoint(
            kVariant, kSource, base.path(), std::nullopt, endpoint.empty() ? hub.endpoint() : endpoint,
            [this](const ModelPreparationStep& step) { steps.push_back(step); }, {}, conversion.function());
    }
    std::string recordedRevision() const {
        auto source = ModelSetup::convertedSource(converted());
        return source ? source->revision : "";
    }
    // Hidden staging and set-aside folders beside the converted one.
    std::vector<std::string> hiddenFolders() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(mirror(), ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.front() == '.' && name != ".talvora-hub") names.push_back(name);
        }
        return names;
    }
    static void expectLoads(const fs::path& folder) {
        for (const char* name : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
            auto model = MLModel::load(folder / (std::string(name) + ".mlmodelc"));
            EXPECT_TRUE(model) << name << ": " << (model ? "" : model.error().message);
        }
    }
    int downloads() const {
        return hub.count("GET", "/" + kSource + "/resolve/") + static_cast<int>(hub.storage().requests().size());
    }

    FakeModelHub hub;
    talvora::testing::TempDir base;
    RandomConversion conversion;
    std::vector<ModelPreparationStep> steps;
};

TEST_F(StandardCheckpointSetupTest, FirstPreparationDownloadsConvertsAndRecordsTheRevision) {
    auto folder = prepare();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, converted());
    expectLoads(*folder);
    EXPECT_EQ(conversion.calls, 1);

    auto source = ModelSetup::convertedSource(*folder);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->repository, kSource);
    EXPECT_EQ(source->revision, kFirstCommit);
    // The tokenizer travels with the model; the raw weights are gone, the small files stay.
    EXPECT_EQ(talvora::testing::readFile(*folder / "tokenizer.json"), "{\"model\": {}}");
    EXPECT_TRUE(fs::exists(*folder / "tokenizer_config.json"));
    EXPECT_FALSE(fs::exists(checkpoint() / "model.safetensors"));
    EXPECT_TRUE(fs::exists(checkpoint() / "config.json"));
    EXPECT_FALSE(fs::exists(checkpoint() / "README.md"));
    EXPECT_TRUE(hiddenFolders().empty());

    // Downloading rises to 1, then converting rises to 1; nothing goes back.
    ASSERT_FALSE(steps.empty());
    size_t firstConverting = 0;
    while (firstConverting < steps.size() && steps[firstConverting].phase == Phase::Downloading)
        ++firstConverting;
    ASSERT_GT(firstConverting, 1u);
    ASSERT_LT(firstConverting, steps.size());
    EXPECT_DOUBLE_EQ(*steps[firstConverting - 1].fraction, 1.0);
    for (size_t i = firstConverting; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].phase, Phase::Converting);
    }
    EXPECT_DOUBLE_EQ(*steps.back().fraction, 1.0);
    for (size_t i = 1; i < steps.size(); ++i) {
        if (steps[i].phase == steps[i - 1].phase) {
            EXPECT_GE(*steps[i].fraction, *steps[i - 1].fraction);
        }
    }
}

TEST_F(StandardCheckpointSetupTest, AnUnchangedRevisionIsUsedWithoutDownloadingOnlineOrOffline) {
    ASSERT_TRUE(prepare());
    hub.hub().clearRequests();
    hub.storage().clearRequests();

    auto again = prepare();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, converted());
    EXPECT_EQ(hub.count("GET", "/api/"), 1); // only the revision is asked for
    EXPECT_EQ(hub.count("HEAD"), 0);
    EXPECT_EQ(downloads(), 0);
    EXPECT_EQ(conversion.calls, 1);
    EXPECT_TRUE(steps.empty());

    auto offline = prepare("http://127.0.0.1:1");
    ASSERT_TRUE(offline) << offline.error().message;
    EXPECT_EQ(*offline, converted());
    EXPECT_EQ(conversion.calls, 1);
}

TEST_F(StandardCheckpointSetupTest, ANewRevisionReplacesTheModelOnlyOnceItsConversionIsComplete) {
    ASSERT_TRUE(prepare());
    const std::string firstWeights = talvora::testing::readFile(converted() / "TextDecoder.mlmodelc/weights.safetensors");
    publish(kSecondCommit, "weights two");

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* error;
    };
    const std::vector<Case> failures = {
        {"conversion fails",
         [&] { conversion.failure = Error("WhisperCheckpointConverter", 3, "bad safetensors header"); },
         "bad safetensors header"},
        {"converted weights have the wrong shapes",
         [&] {
             conversion.failure.reset();
             conversion.damage = [](const fs::path& folder) {
                 WhisperModelWriter::RandomOptions other;
                 other.dimensions = kDims;
                 other.dimensions.nTextState = 16;
                 other.dimensions.nAudioState = 16;
                 other.cacheLength = 16;
                 auto tensors = WhisperModelWriter::randomParameters(other.dimensions, 5);
                 std::vector<WhisperModelWriter::Tensor> decoder;
                 for (auto& tensor : tensors)
                     if (tensor.name.rfind("decoder.", 0) == 0) decoder.push_back(tensor);
                 ASSERT_TRUE(WhisperModelWriter::writeSafeTensors(
                     folder / "TextDecoder.mlmodelc/weights.safetensors", decoder, true));
             };
         },
         "is not usable"},
        {"converted weights are cut short",
         [&] {
             conversion.damage = [](const fs::path& folder) {
                 fs::resize_file(folder / "AudioEncoder.mlmodelc/weights.safetensors", 100);
             };
         },
         "is not usable"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        failure.arrange();
        auto result = prepare();
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error().message, HasSubstr(failure.error));
        // The earlier model is untouched and still loads; nothing half-converted is left.
        EXPECT_EQ(recordedRevision(), kFirstCommit);
        EXPECT_EQ(talvora::testing::readFile(converted() / "TextDecoder.mlmodelc/weights.safetensors"),
                  firstWeights);
        expectLoads(converted());
        EXPECT_TRUE(hiddenFolders().empty());
        // The downloaded checkpoint is kept for the next attempt.
        EXPECT_TRUE(fs::exists(checkpoint() / "model.safetensors"));
    }

    conversion.damage = nullptr;
    conversion.seed = 2;
    auto replaced = prepare();
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(recordedRevision(), kSecondCommit);
    EXPECT_NE(talvora::testing::readFile(converted() / "TextDecoder.mlmodelc/weights.safetensors"), firstWeights);
    expectLoads(converted());
    EXPECT_TRUE(hiddenFolders().empty());
}

TEST_F(StandardCheckpointSetupTest, AnInterruptedDownloadResumesWithTheFilesAlreadyThere) {
    hub.change(kSource, [](FakeModelHub::RepoData& data) { data.files["model.safetensors"].truncateAfter = 4; });
    auto cut = prepare();
    ASSERT_FALSE(cut);
    EXPECT_FALSE(fs::exists(converted()));
    EXPECT_EQ(conversion.calls, 0);
    EXPECT_TRUE(fs::exists(checkpoint() / "config.json"));

    hub.change(kSource, [](FakeModelHub::RepoData& data) { data.files["model.safetensors"].truncateAfter.reset(); });
    hub.hub().clearRequests();
    hub.storage().clearRequests();
    auto resumed = prepare();
    ASSERT_TRUE(resumed) << resumed.error().message;
    expectLoads(*resumed);
    // The files completed before are not fetched again; the weights are.
    auto fetched = [&](const std::string& file) {
        int n = 0;
        for (const auto& request : hub.hub().requests()) {
            const std::string suffix = "/" + file;
            if (request.method == "GET" && request.target.size() > suffix.size() &&
                request.target.compare(request.target.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++n;
        }
        return n;
    };
    EXPECT_EQ(fetched("config.json"), 0);
    EXPECT_EQ(fetched("generation_config.json"), 0);
    EXPECT_EQ(fetched("tokenizer.json"), 1);
    EXPECT_EQ(hub.storage().requests().size(), 1u);
}

TEST_F(StandardCheckpointSetupTest, LeftoversOfAnInterruptedConversionAreNeverUsed) {
    const std::string unreachable = "http://127.0.0.1:1";
    // A conversion cut short by a crash: a staging folder and no converted model.
    talvora::testing::writeFile(mirror() / ("." + kVariant + ".converting") / "AudioEncoder.mlmodelc/model.json",
                                "{");
    auto offline = prepare(unreachable);
    ASSERT_FALSE(offline);
    EXPECT_TRUE(HubClientError::is(offline.error(), HubClientError::NetworkError)) << offline.error().message;

    ASSERT_TRUE(prepare());
    EXPECT_TRUE(hiddenFolders().empty());

    // A swap cut short between its two renames: the complete old model is put back.
    fs::rename(converted(), mirror() / ("." + kVariant + ".previous"));
    auto restored = prepare(unreachable);
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(*restored, converted());
    EXPECT_EQ(recordedRevision(), kFirstCommit);

    // A folder without the record is not taken for a converted model.
    fs::remove(converted() / ModelSetup::kSourceRecordFile);
    EXPECT_FALSE(prepare(unreachable));
}

TEST_F(StandardCheckpointSetupTest, ACheckpointWithoutItsWeightsIsNotFound) {
    hub.change(kSource, [](FakeModelHub::RepoData& data) {
        data.listedNames = std::vector<std::string>{"config.json", "tokenizer.json"};
    });
    auto setup = ModelSetup::setupModels(std::string(kVariant), base.path(), std::nullopt, std::nullopt,
                                         std::nullopt, true, Constants::defaultRemoteConfigName,
                                         hub.endpoint(), false);
    ASSERT_FALSE(setup);
    auto whisper = WhisperError::from(setup.error());
    ASSERT_TRUE(whisper);
    EXPECT_EQ(whisper->errorCase(), WhisperError::Case::modelsUnavailable);
    EXPECT_THAT(whisper->message(), HasSubstr("Model not found."));
    EXPECT_THAT(whisper->message(), HasSubstr("openai/whisper-tiny has no \"generation_config.json\""));
}

TEST(StandardCheckpointTable, VariantsMapToTheirPublishedRepositories) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"openai_whisper-tiny", "openai/whisper-tiny"},
        {"openai_whisper-base.en", "openai/whisper-base.en"},
        {"small", "openai/whisper-small"},
        {"openai_whisper-medium.en", "openai/whisper-medium.en"},
        {"openai_whisper-large-v2", "openai/whisper-large-v2"},
        {"openai_whisper-large-v3", "openai/whisper-large-v3"},
        {"openai_whisper-large-v3-v20240930", "openai/whisper-large-v3-turbo"},
        {"openai_whisper-large-v3-v20240930_turbo", "openai/whisper-large-v3-turbo"},
        // Compressed and third-party variants have no standard checkpoint.
        {"openai_whisper-large-v3-v20240930_626MB", std::nullopt},
        {"openai_whisper-large-v3_turbo_954MB", std::nullopt},
        {"distil-whisper_distil-large-v3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [variant, repository] : cases) {
        EXPECT_EQ(Constants::standardCheckpointRepository(variant), repository) << variant;
    }
}

} // namespace
} // namespace talvora::murmant
