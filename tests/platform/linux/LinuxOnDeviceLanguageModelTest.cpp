#include "platform/linux/LinuxOnDeviceLanguageModel.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "postprocessing/SmartCleanupError.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>

namespace talvora {
namespace {

TEST(LinuxOnDeviceLanguageModelTest, ReportsItselfUnavailableBecauseNoModelRunsHere) {
    LinuxOnDeviceLanguageModel model;
    const auto availability = model.availability();
    EXPECT_FALSE(availability.isAvailable);
    EXPECT_STREQ(reasonName(availability.reason), "deviceNotEligible");
    EXPECT_TRUE(model.supportedLanguages().empty());
}

TEST(LinuxOnDeviceLanguageModelTest, ItsSessionsFailEveryRequestAtOnce) {
    LinuxOnDeviceLanguageModel model;
    auto session = model.makeSession("instructions");
    ASSERT_NE(session, nullptr);
    session->prewarm(std::nullopt);
    std::optional<Result<std::string, Error>> text, structured;
    session->respond("prompt", {}, std::stop_token(), [&](Result<std::string, Error> r) { text = r; });
    session->respondGenerating("prompt", {"Notes", "notes", "{}"}, {}, std::stop_token(),
                               [&](Result<std::string, Error> r) { structured = r; });
    const Error expected =
        LanguageModelGenerationError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible);
    ASSERT_TRUE(text && structured);
    ASSERT_FALSE(text->ok());
    EXPECT_EQ(text->error(), expected);
    ASSERT_FALSE(structured->ok());
    EXPECT_EQ(structured->error(), expected);
    EXPECT_FALSE(LanguageModelGenerationError::isRateLimited(expected));
}

TEST(LinuxOnDeviceLanguageModelTest, SmartCleanupFallsBackWithANonRetryableReason) {
    ManualScheduler scheduler;
    LinuxOnDeviceLanguageModel model;
    FakeLanguageRecognizer recognizer;
    AppleFoundationModelsPostProcessor processor(model, recognizer, scheduler);
    std::optional<Result<SmartCleanupResponse, Error>> outcome;
    processor.prepare(Uuid::random(), false);
    processor.cleanup(SmartCleanupRequest{.transcript = "hello there"}, std::nullopt, 8.0,
                      [&](Result<SmartCleanupResponse, Error> r) { outcome = r; });
    do {
        processor.drain();
    } while (scheduler.runPending() > 0);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    // What is missing and where to get it, not the reason's code name.
    EXPECT_EQ(outcome->error().localizedDescription(),
              "No language model is ready. Choose and download one in Settings \u25B8 Voice & Cleanup.");
    EXPECT_FALSE(AppleFoundationModelsPostProcessor::isRetryable(outcome->error()));
    EXPECT_EQ(scheduler.now(), 0.0); // no waiting for a model that will never come
}

} // namespace
} // namespace talvora
