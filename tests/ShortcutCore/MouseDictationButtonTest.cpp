#include "ShortcutCore/MouseDictationButton.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(MouseDictationButtonTest, NamesCountFromOneAndRefuseThePrimaryButtons) {
    EXPECT_EQ(MouseDictationButton::displayName(-1), "Unsupported button");
    EXPECT_EQ(MouseDictationButton::displayName(0), "Unsupported button");
    EXPECT_EQ(MouseDictationButton::displayName(1), "Unsupported button");
    EXPECT_EQ(MouseDictationButton::displayName(2), "Middle Button");
    EXPECT_EQ(MouseDictationButton::displayName(3), "Button 4");
    EXPECT_EQ(MouseDictationButton::displayName(4), "Button 5");
    EXPECT_EQ(MouseDictationButton::displayName(2147483647), "Button 2147483648");
}

} // namespace
} // namespace talvora
