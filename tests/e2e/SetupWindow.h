#pragma once

// The setup window as the end-to-end tests work it: found by its title, walked step by step with its
// "Continue" button.

#include "BuildConfig.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace talvora::testing {

inline const std::string kSetupTitle = std::string("Set Up ") + TALVORA_DISPLAY_NAME;

// The query, narrowed to the setup window.
inline UiQuery inSetup(UiQuery query) {
    query.window = kSetupTitle;
    return query;
}

// Clicks "Continue" once it is enabled, and waits for the next step's title.
inline void continueTo(UiDriver& ui, const std::string& nextTitle) {
    UiQuery next = inSetup(button("Continue"));
    next.enabled = true;
    std::string failure;
    ASSERT_TRUE(ui.click(next, std::chrono::seconds(10), failure)) << failure;
    ASSERT_TRUE(ui.waitFor(inSetup(labelled(nextTitle)), std::chrono::seconds(10)))
        << "the step \"" << nextTitle << "\" did not show; on screen:\n"
        << ui.dump();
}

} // namespace talvora::testing
