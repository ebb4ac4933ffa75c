#include "ui/dashboard/MenuBarStatus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace talvora {
namespace {

struct ElapsedCase {
    double seconds;
    const char* text;
};

// Named by its values in the test list (not by its bytes).
void PrintTo(const ElapsedCase& c, std::ostream* out) { *out << c.seconds << " s is " << c.text; }

class MenuBarStatusElapsedTextTest : public ::testing::TestWithParam<ElapsedCase> {};

TEST_P(MenuBarStatusElapsedTextTest, FormatsWholeSeconds) {
    EXPECT_EQ(MenuBarStatus::elapsedText(GetParam().seconds), GetParam().text) << GetParam().seconds;
}

INSTANTIATE_TEST_SUITE_P(Table, MenuBarStatusElapsedTextTest,
                         ::testing::Values(ElapsedCase{0, "0:00"}, ElapsedCase{0.999, "0:00"},
                                           ElapsedCase{1, "0:01"}, ElapsedCase{59.9, "0:59"},
                                           ElapsedCase{60, "1:00"}, ElapsedCase{65.5, "1:05"},
                                           ElapsedCase{600, "10:00"}, ElapsedCase{3599, "59:59"},
                                           ElapsedCase{3599.99, "59:59"}, ElapsedCase{3600, "1:00:00"},
                                           ElapsedCase{3661, "1:01:01"}, ElapsedCase{7325.7, "2:02:05"},
                                           ElapsedCase{36000, "10:00:00"}, ElapsedCase{90061, "25:01:01"},
                                           ElapsedCase{360000, "100:00:00"},
                                           ElapsedCase{-0.5, "0:00"}, ElapsedCase{-1, "0:00"},
                                           ElapsedCase{-3600, "0:00"}));

TEST(MenuBarStatusTest, NotANumberAndInfinitiesStayReadable) {
    EXPECT_EQ(MenuBarStatus::elapsedText(std::numeric_limits<double>::quiet_NaN()), "0:00");
    EXPECT_EQ(MenuBarStatus::elapsedText(-std::numeric_limits<double>::infinity()), "0:00");
    // A broken clock must not crash the status item; it shows some long hour count.
    EXPECT_THAT(MenuBarStatus::elapsedText(std::numeric_limits<double>::infinity()),
                ::testing::MatchesRegex("[0-9]+:[0-5][0-9]:[0-5][0-9]"));
}

} // namespace
} // namespace talvora
