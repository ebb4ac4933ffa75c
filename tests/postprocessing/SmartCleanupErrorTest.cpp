#include "postprocessing/SmartCleanupError.h"

#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(SmartCleanupErrorTest, EveryCaseHasItsSentence) {
    EXPECT_EQ(SmartCleanupError::unavailable("modelNotReady").localizedDescription(),
              "On-device smart cleanup is unavailable: modelNotReady");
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
        {"model not ready", SmartCleanupError::unavailable("modelNotReady"), true},
        {"device not eligible", SmartCleanupError::unavailable("deviceNotEligible"), false},
        {"not enabled", SmartCleanupError::unavailable("appleIntelligenceNotEnabled"), false},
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
