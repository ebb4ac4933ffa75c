#include "postprocessing/SmartCleanupError.h"

#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(SmartCleanupErrorTest, EveryCaseHasItsSentence) {
    EXPECT_EQ(SmartCleanupError::unavailable("unknown reason").localizedDescription(),
              "On-device smart cleanup is unavailable: unknown reason");
    // A model that cannot be used: what is missing and where to get it, never the reason's code name.
    using Reason = LanguageModelUnavailableReason;
    EXPECT_EQ(SmartCleanupError::unavailable(Reason::DeviceNotEligible).localizedDescription(),
              "No language model is ready. Choose and download one in Settings \u25B8 Voice & Cleanup.");
    EXPECT_EQ(SmartCleanupError::unavailable(Reason::ModelNotReady).localizedDescription(),
              "The language model is still loading. Try again in a moment.");
    EXPECT_EQ(SmartCleanupError::unavailable(Reason::AppleIntelligenceNotEnabled).localizedDescription(),
              "The language model is turned off. Turn on Smart Cleanup in Settings \u25B8 Voice & Cleanup.");
    for (Reason reason :
         {Reason::DeviceNotEligible, Reason::ModelNotReady, Reason::AppleIntelligenceNotEnabled}) {
        EXPECT_EQ(SmartCleanupError::unavailable(reason).code, SmartCleanupError::Unavailable);
        // The reason is read back from either error's sentence, and from nothing else.
        EXPECT_EQ(SmartCleanupError::unavailableReason(SmartCleanupError::unavailable(reason).message),
                  reason);
        EXPECT_EQ(
            SmartCleanupError::unavailableReason(LanguageModelGenerationError::unavailable(reason).message),
            reason);
        EXPECT_EQ(SmartCleanupError::unavailableReason(
                      SmartCleanupError::unavailable(std::string(reasonName(reason))).message),
                  std::nullopt);
    }
    EXPECT_EQ(SmartCleanupError::invalidOutput("assistant-style response").localizedDescription(),
              "Smart cleanup output was rejected: assistant-style response");
    EXPECT_EQ(SmartCleanupError::timedOut(2.0).localizedDescription(),
              "Smart cleanup timed out after 2.0 seconds");
    EXPECT_EQ(SmartCleanupError::timedOut(12).localizedDescription(),
              "Smart cleanup timed out after 12.0 seconds");
    EXPECT_EQ(SmartCleanupError::timedOut(0.5).localizedDescription(),
              "Smart cleanup timed out after 0.5 seconds");
    EXPECT_EQ(SmartCleanupError::staleSession().localizedDescription(),
              "The smart cleanup session is no longer active");
    EXPECT_EQ(SmartCleanupError::emptyOutput().localizedDescription(), "Smart cleanup returned no text");
    EXPECT_EQ(SmartCleanupError::timedOut(2.0).domain, SmartCleanupError::kDomain);
    EXPECT_EQ(SmartCleanupError::timedOut(2.0).code, SmartCleanupError::TimedOut);
}

TEST(SmartCleanupErrorTest, OnlyAModelOnItsWayOrARateLimitIsWorthAnotherTry) {
    struct Case {
        const char* label;
        Error error;
        bool retryable;
    };
    using Generation = LanguageModelGenerationError;
    const Case cases[] = {
        {"model not ready", SmartCleanupError::unavailable(LanguageModelUnavailableReason::ModelNotReady),
         true},
        {"device not eligible",
         SmartCleanupError::unavailable(LanguageModelUnavailableReason::DeviceNotEligible), false},
        {"not enabled",
         SmartCleanupError::unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled), false},
        {"unknown reason", SmartCleanupError::unavailable("unknown reason"), false},
        {"unsupported language",
         SmartCleanupError::unavailable("the on-device model does not support Russian"), false},
        {"rate limited", Generation::rateLimited(), true},
        {"other generation error", Generation::make(Generation::GuardrailViolation), false},
        {"concurrent requests", Generation::make(Generation::ConcurrentRequests), false},
        {"model that cannot run", Generation::unavailable(LanguageModelUnavailableReason::ModelNotReady),
         false},
        {"timed out", SmartCleanupError::timedOut(2.0), false},
        {"rejected output", SmartCleanupError::invalidOutput("assistant-style response"), false},
        {"empty output", SmartCleanupError::emptyOutput(), false},
        {"stale session", SmartCleanupError::staleSession(), false},
        {"cancelled", Error::cancelled(), false},
        {"another component's error mentioning modelNotReady", Error("Other", 1, "modelNotReady"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppleFoundationModelsPostProcessor::isRetryable(c.error), c.retryable) << c.label;
}

} // namespace
} // namespace talvora
