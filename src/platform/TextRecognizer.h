#pragma once

#include "platform/WindowCapture.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// Recognises printed text in an image (optical character recognition). Slow: use it off the main thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // Nothing when recognition can run; otherwise one sentence saying why it cannot.
    virtual std::optional<std::string> unavailableReason() = 0;
    // The recognised lines in reading order, each the best reading of one line (possibly none); nothing
    // when recognition failed, is unavailable, or was stopped through the token.
    virtual std::optional<std::vector<std::string>> recognize(const CapturedImage& image,
                                                              std::stop_token stop) = 0;
};

} // namespace talvora
