#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// Whether the most recent dictation can be put back to what was actually heard, and to what text.
class RawRevertEligibility {
public:
    RawRevertEligibility() = delete;

    // The trimmed raw transcript when both texts have words and differ (exactly: case, punctuation
    // and spacing count); nothing when there is nothing to revert to or reverting changes nothing.
    static std::optional<std::string> revertTarget(std::string_view rawTranscript,
                                                   std::string_view cleanedTranscript);
};

} // namespace talvora
