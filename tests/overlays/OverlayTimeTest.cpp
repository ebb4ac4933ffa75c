#include "overlays/OverlayTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvora {
namespace {

TEST(OverlayTimeTest, ElapsedTimesShowMinutesAndSecondsThenHours) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00"},
        {59.9, "0:59"},
        {65, "1:05"},
        {600, "10:00"},
        {3599.99, "59:59"},
        {3600, "1:00:00"},
        {3661, "1:01:01"},
        {360000, "100:00:00"},
        {-5, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatElapsed(c.seconds), c.text);
    }
}

TEST(OverlayTimeTest, FrameTimeCountsFromTheStartOf2001) {
    EXPECT_DOUBLE_EQ(frameTime(Date{978'307'200.0}), 0);
    EXPECT_DOUBLE_EQ(frameTime(Date{1'700'000'000.5}), 721'692'800.5);
}

} // namespace
} // namespace talvora
