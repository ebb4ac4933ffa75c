// Dictation in a Wayland session: the shortcut comes from the desktop portal, the text goes into a native
// Wayland text view through the portal's keyboard and the compositor's clipboard, the user's clipboard is
// given back, and the consent given once is remembered across a restart.
#include "e2e/WaylandDictationHarness.h"

#include <gtest/gtest.h>

namespace talvora::testing {
namespace {

class WaylandDictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip, failure;
        harness_ = WaylandDictationHarness::start(skip, failure);
        if (!harness_ && failure.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(harness_) << failure;
    }
    void launch() {
        std::string failure;
        ASSERT_TRUE(harness_->launch(failure)) << failure;
    }
    std::string dictate() {
        auto dictation = harness_->dictate();
        EXPECT_TRUE(dictation.failure.empty()) << dictation.failure;
        return dictation.text;
    }

    std::unique_ptr<WaylandDictationHarness> harness_;
};

TEST_F(WaylandDictationEndToEnd, ThePortalsShortcutDictatesIntoANativeWaylandFieldAndTheClipboardComesBack) {
    ASSERT_NO_FATAL_FAILURE(launch());
    auto& desktop = harness_->desktop();

    const std::string first = dictate();
    EXPECT_FALSE(first.empty());
    std::optional<std::string> now;
    EXPECT_TRUE(harness_->clipboardRestored(now)) << "the clipboard holds \"" << now.value_or("(nothing)") << "\"";
    auto state = desktop.portalState();
    EXPECT_EQ(state.value("consent_dialogs", -1), 1) << desktop.portalLog();
    EXPECT_FALSE(state.value("keys", nlohmann::json::array()).empty()) << "no key went through the portal";

    // The next dictation asks for nothing again.
    const std::string second = dictate();
    EXPECT_GT(second.size(), first.size());
    EXPECT_EQ(desktop.portalState().value("consent_dialogs", -1), 1) << desktop.portalLog();

    // Started again, the application comes back with the consent the desktop remembers for it.
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string third = dictate();
    EXPECT_GT(third.size(), second.size());
    state = desktop.portalState();
    EXPECT_EQ(state.value("consent_dialogs", -1), 1) << desktop.portalLog();
    EXPECT_EQ(state.value("restored", -1), 1) << desktop.portalLog();
}

} // namespace
} // namespace talvora::testing
