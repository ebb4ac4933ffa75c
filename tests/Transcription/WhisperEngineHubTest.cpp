// The Whisper engine with its real pipeline and default settings, the hub address aside: a local hub
// serves a small random model in the standard checkpoint layout, which the engine downloads, converts,
// loads and transcribes with; a second engine finds the converted model and downloads nothing.
#include "Transcription/WhisperEngine.h"

#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/ModelHubClient.h"
#include "Murmant/Core/ModelSetup.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/WavFileWriter.h"
#include "foundation/ManualScheduler.h"
#include "support/FakeModelHub.h"
#include "support/StandardCheckpointFixtures.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

const std::string kHubVariant = "openai_whisper-base";
const std::string kHubSource = "openai/whisper-base";

class WhisperEngineHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        const fs::path checkpoint = temp / "checkpoint";
        auto written = talvora::testing::writeStandardCheckpoint(
            checkpoint, talvora::testing::smallStandardDimensions(), 7);
        if (!written) GTEST_SKIP() << written.error().message;
        for (const auto& file : WhisperCheckpointConverter::checkpointFiles()) {
            hub.addFile(kHubSource, file, talvora::testing::readFile(checkpoint / file),
                        file == "model.safetensors");
        }
        // Only the hub address differs from the defaults; never the public hub from a test.
        const char* previous = std::getenv(keldrin::ModelHubClient::kEndpointVariable);
        if (previous) previousEndpoint = previous;
        setenv(keldrin::ModelHubClient::kEndpointVariable, hub.endpoint().c_str(), 1);
        defaults.set(LocalModelSelection::key(TranscriptionEngineID::Whisper), kHubVariant);
    }
    void TearDown() override {
        if (previousEndpoint)
            setenv(keldrin::ModelHubClient::kEndpointVariable, previousEndpoint->c_str(), 1);
        else
            unsetenv(keldrin::ModelHubClient::kEndpointVariable);
    }

    struct Prepared {
        Result<void, Error> outcome;
        std::vector<ModelPreparationProgress> reports;
    };
    static Prepared prepare(WhisperEngine& engine) {
        auto reports = std::make_shared<std::vector<ModelPreparationProgress>>();
        std::promise<Result<void, Error>> done;
        engine.prepare(
            "en", [reports](const ModelPreparationProgress& report) { reports->push_back(report); },
            [&done](Result<void, Error> outcome) { done.set_value(std::move(outcome)); });
        auto future = done.get_future();
        if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
            return {fail(Error("Test", 1, "prepare did not finish")), *reports};
        return {future.get(), *reports};
    }
    static bool sawPhase(const std::vector<ModelPreparationProgress>& reports, Phase phase) {
        return std::any_of(reports.begin(), reports.end(), [&](const auto& r) { return r.phase == phase; });
    }
    fs::path writeSpeechFile() {
        fs::path file = temp / "speech.wav";
        auto writer = WavFileWriter::create(file, 16000, 1);
        EXPECT_TRUE(writer);
        std::vector<std::int16_t> samples(16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 220.0 * double(i) / 16000.0));
        EXPECT_TRUE((*writer)->write(samples));
        EXPECT_TRUE((*writer)->finish());
        return file;
    }
    fs::path converted() const {
        return temp / "data/Talvora/Models/whisper/models/keldrinlabs/murmant-coreml" / kHubVariant;
    }

    talvora::testing::FakeModelHub hub;
    talvora::testing::TempDir temp;
    SettingsStore defaults;
    ManualScheduler main;
    std::optional<std::string> previousEndpoint;
};

TEST_F(WhisperEngineHubTest, FirstPreparationDownloadsConvertsLoadsAndTranscribesThenIsReusedAsItIs) {
    {
        WhisperEngine engine(defaults, LocalModelPaths(temp / "data"), main);
        auto prepared = prepare(engine);
        ASSERT_TRUE(prepared.outcome) << prepared.outcome.error().message;
        EXPECT_TRUE(engine.isReady());

        // Downloading with fractions up to 1, then converting, then loading, then ready; in that order.
        std::vector<double> downloaded;
        int lastOrder = 0;
        for (const auto& report : prepared.reports) {
            const int order = report.phase == Phase::PreparingDownload ? 0
                              : report.phase == Phase::Downloading     ? 1
                              : report.phase == Phase::Validating      ? 2
                              : report.phase == Phase::Loading         ? 3
                                                                       : 4;
            EXPECT_GE(order, lastOrder) << report.detail;
            lastOrder = order;
            if (report.phase == Phase::Downloading && report.fraction) downloaded.push_back(*report.fraction);
        }
        ASSERT_GE(downloaded.size(), 2u);
        EXPECT_DOUBLE_EQ(downloaded.back(), 1.0);
        EXPECT_TRUE(sawPhase(prepared.reports, Phase::Validating));
        EXPECT_TRUE(sawPhase(prepared.reports, Phase::Loading));
        EXPECT_EQ(prepared.reports.back().phase, Phase::Ready);

        auto source = murmant::ModelSetup::convertedSource(converted());
        ASSERT_TRUE(source);
        EXPECT_EQ(source->repository, kHubSource);

        // Random weights say nothing sensible, but the file goes through the model.
        std::promise<Result<std::string, Error>> text;
        engine.transcribeFile(writeSpeechFile(), "en", {}, {},
                              [&](Result<std::string, Error> result) { text.set_value(std::move(result)); });
        auto future = text.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        auto result = future.get();
        EXPECT_TRUE(result) << result.error().message;
    }

    hub.hub().clearRequests();
    hub.storage().clearRequests();
    WhisperEngine again(defaults, LocalModelPaths(temp / "data"), main);
    auto prepared = prepare(again);
    ASSERT_TRUE(prepared.outcome) << prepared.outcome.error().message;
    EXPECT_FALSE(sawPhase(prepared.reports, Phase::Validating));
    EXPECT_EQ(hub.count("GET", "/" + kHubSource + "/resolve/"), 0);
    EXPECT_EQ(hub.count("HEAD"), 0);
    EXPECT_TRUE(hub.storage().requests().empty());
}

TEST_F(WhisperEngineHubTest, ADamagedCheckpointIsRefusedWithAClearErrorAndLeavesNoModel) {
    // A weights file whose header lies about its tensors.
    hub.addFile(kHubSource, "model.safetensors", std::string("\x10\0\0\0\0\0\0\0{\"a\":1}        ", 24),
                true);
    WhisperEngine engine(defaults, LocalModelPaths(temp / "data"), main);
    auto prepared = prepare(engine);
    ASSERT_FALSE(prepared.outcome);
    EXPECT_THAT(prepared.outcome.error().message, ::testing::HasSubstr("model.safetensors"));
    EXPECT_FALSE(engine.isReady());
    EXPECT_FALSE(fs::exists(converted()));
}

// The engine passes an unreachable hub on as it is: its caller logs it, once, and says it to the user.
TEST_F(WhisperEngineHubTest, AnUnreachableHubIsPassedOnForItsCallerToLogOnce) {
    setenv(keldrin::ModelHubClient::kEndpointVariable, "http://hub.invalid", 1);
    WhisperEngine engine(defaults, LocalModelPaths(temp / "data"), main);
    talvora::testing::LogCapture logs;
    auto prepared = prepare(engine);
    ASSERT_FALSE(prepared.outcome);
    EXPECT_TRUE(keldrin::HubClientError::is(prepared.outcome.error(), keldrin::HubClientError::NetworkError))
        << prepared.outcome.error().message;
    EXPECT_FALSE(logs.contains("hub.invalid"));
}

} // namespace
} // namespace talvora
