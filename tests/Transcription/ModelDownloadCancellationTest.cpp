// Stopping a model download in flight: the real registry, Whisper engine and hub client against a local
// hub whose storage host holds the weights file until the test lets it go. Stopping must not wait for
// the server, must leave no failure and no progress behind, and must not make the model count as
// downloaded.
#include "KeldrinCore/ModelHubClient.h"
#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/LocalModelStore.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "Transcription/WhisperEngine.h"
#include "foundation/ManualScheduler.h"
#include "platform/ml/WhisperCheckpointConverter.h"
#include "support/FakeModelHub.h"
#include "support/SilentSpeechEngine.h"
#include "support/StandardCheckpointFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using testing::Gate;
using ID = TranscriptionEngineID;
using Phase = ModelPreparationProgress::Phase;

const std::string kVariant = "openai_whisper-base";
const std::string kSource = "openai/whisper-base";
const std::string kKey = "whisper/openai_whisper-base";

class ModelDownloadCancellationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        const fs::path checkpoint = temp / "checkpoint";
        auto written = talvora::testing::writeStandardCheckpoint(
            checkpoint, talvora::testing::smallStandardDimensions(), 7);
        if (!written) GTEST_SKIP() << written.error().message;
        for (const auto& file : WhisperCheckpointConverter::checkpointFiles())
            hub.addFile(kSource, file, talvora::testing::readFile(checkpoint / file),
                        file == "model.safetensors");
        hub.beforeStorageAnswers([this] { gate.wait(); });
        const char* previous = std::getenv(keldrin::ModelHubClient::kEndpointVariable);
        if (previous) previousEndpoint = previous;
        setenv(keldrin::ModelHubClient::kEndpointVariable, hub.endpoint().c_str(), 1);
        defaults.set(TranscriptionEngineRegistry::kSelectedEngineKey, "whisper");
        defaults.set(LocalModelSelection::key(ID::Whisper), kVariant);
    }
    void TearDown() override {
        gate.open();
        if (previousEndpoint)
            setenv(keldrin::ModelHubClient::kEndpointVariable, previousEndpoint->c_str(), 1);
        else
            unsetenv(keldrin::ModelHubClient::kEndpointVariable);
    }
    bool runMainUntil(const std::function<bool()>& done) {
        // Ends as soon as it holds; the bound only keeps a stuck test from running forever, and a loaded
        // machine takes seconds to convert and load even the small checkpoint.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            main.waitForPosted(1.0);
        }
        return true;
    }

    Gate gate; // declared before the hub: the server thread may still be waiting in it
    talvora::testing::FakeModelHub hub;
    talvora::testing::TempDir temp;
    SettingsStore defaults;
    ManualScheduler main;
    LocalModelStore store{defaults, LocalModelPaths(temp / "data")};
    std::optional<std::string> previousEndpoint;
};

TEST_F(ModelDownloadCancellationTest, StoppingADownloadInFlightEndsItWithoutWaitingAndLeavesNoTrace) {
    auto whisper = std::make_shared<WhisperEngine>(defaults, store.paths(), main);
    TranscriptionEngineRegistry registry({std::make_shared<testing::SilentSpeechEngine>(), whisper}, defaults,
                                         store, main);
    registry.prepareSelected("en");
    ASSERT_TRUE(gate.waitForArrival(1, std::chrono::seconds(60))) << "the weights were never asked for";
    ASSERT_TRUE(runMainUntil([&] {
        auto entry = store.preparing().find(kKey);
        return entry != store.preparing().end() && entry->second.phase == Phase::Downloading;
    }));

    // The storage host still holds the transfer: only the stop request can end it.
    registry.cancelPreparation(kKey);
    ASSERT_TRUE(runMainUntil([&] { return store.preparing().empty(); }))
        << "still preparing: " << store.preparing().begin()->second.detail;
    EXPECT_FALSE(whisper->isReady());
    EXPECT_FALSE(store.paths().modelFolder(ID::Whisper, kVariant));

    // Asked for again, the download starts anew and this time completes.
    gate.open();
    registry.prepareSelected("en");
    ASSERT_TRUE(runMainUntil([&] { return whisper->isReady(); }));
    ASSERT_TRUE(runMainUntil([&] { return store.preparing().empty(); }));
    EXPECT_TRUE(store.paths().modelFolder(ID::Whisper, kVariant));
}

} // namespace
} // namespace talvora
