#include "foundation/DateFormat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::HasSubstr;

TEST(LocalizedDateFormatTest, LongDatesAndShortTimesFollowTheLocaleAndZone) {
    const Date moment{1741183629.0}; // 2025-03-05 14:07:09 UTC
    EXPECT_EQ(LocalizedDateFormat("en-US", "UTC", LocalizedDateFormat::LongDate{}).format(moment), "March 5, 2025");
    EXPECT_EQ(LocalizedDateFormat("de-DE", "UTC", LocalizedDateFormat::LongDate{}).format(moment), "5. M\u00e4rz 2025");
    EXPECT_EQ(LocalizedDateFormat("en-US", "Asia/Tokyo", LocalizedDateFormat::LongDate{}).format(moment.addingSeconds(36000)),
              "March 6, 2025");
    auto time = LocalizedDateFormat("en-US", "UTC", LocalizedDateFormat::ShortTime{}).format(moment);
    ASSERT_TRUE(time);
    EXPECT_THAT(*time, HasSubstr("2:07"));
    EXPECT_THAT(*time, HasSubstr("PM"));
    EXPECT_EQ(LocalizedDateFormat("de-DE", "UTC", LocalizedDateFormat::ShortTime{}).format(moment), "14:07");
}

} // namespace
} // namespace talvora
