#include "postprocessing/RawRevertEligibility.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

TEST(RawRevertEligibilityTest, OffersTheTrimmedRawTranscriptWhenItDiffers) {
    struct Case {
        const char* name;
        std::string raw;
        std::string cleaned;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"cleanup changed case and punctuation", "hello world", "Hello, world.", "hello world"},
        {"raw is trimmed", "\n hello world \t", "Hello world", "hello world"},
        {"only spacing differs inside", "hello  world", "hello world", "hello  world"},
        {"same after trimming", " hello ", "hello", std::nullopt},
        {"empty raw", "", "hello", std::nullopt},
        {"white-space raw", " \n ", "hello", std::nullopt},
        {"empty cleaned", "hello", "", std::nullopt},
        {"identical emoji text", "👍 done", "👍 done", std::nullopt},
        {"same letters in another normal form", "cafe\u0301", "caf\u00E9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RawRevertEligibility::revertTarget(c.raw, c.cleaned), c.expected);
    }
}

} // namespace
} // namespace talvora
