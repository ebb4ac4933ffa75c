#pragma once

#include "foundation/Error.h"

#include <string>
#include <string_view>

namespace talvora::keldrin {

// A failed HTTP transfer in the words a user reads: the server could not be reached, or its answer could
// not be used. The transfer's own cause (the host, the HTTP library's wording) is for the log only.
struct TransferFailure {
    static constexpr std::string_view kModelHub = "The model hub";

    // `server` opens the sentence ("The model hub", "The update server"). The error keeps its domain and
    // code; any error that is not a failed transfer (a cancellation, the hub's own refusal, a failure of
    // the caller's own) comes back unchanged.
    static Error inUserWords(const Error& error, std::string_view server);
    // The two sentences.
    static std::string unreachable(std::string_view server);
    static std::string unusableAnswer(std::string_view server);
    // The transfer's cause without the sentence around it, for the log: "Could not resolve host: …".
    static std::string cause(const Error& error);
};

} // namespace talvora::keldrin
