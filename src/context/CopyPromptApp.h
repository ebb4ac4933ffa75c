#pragma once

#include "context/CopyPromptReason.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The application a dictation was meant for, offered in the copy prompt for "always paste here".
struct CopyPromptApp {
    // The key of the always-paste list.
    std::string bundleID;
    // What the prompt shows; never empty.
    std::string name;

    bool operator==(const CopyPromptApp&) const = default;

    // The application as the prompt names it: identifier and name without white space and line breaks
    // at either end, the identifier standing in for a missing or blank name. Nothing when the
    // identifier is blank.
    static std::optional<CopyPromptApp> named(std::string_view bundleID,
                                              std::optional<std::string_view> localizedName);

    // The application the prompt offers always-paste for: only for a missing text field, and only for
    // a frontmost application that is not this one and does not already always accept paste (its own
    // nature or the user's list). Never for lost accessibility: nothing could be pasted anyway.
    static std::optional<CopyPromptApp> offeredForAlwaysPaste(CopyPromptReason reason,
                                                              std::string_view frontmostBundleID,
                                                              std::optional<std::string_view> localizedName,
                                                              std::string_view ownBundleID,
                                                              bool alwaysAcceptsPaste);
};

} // namespace talvora
