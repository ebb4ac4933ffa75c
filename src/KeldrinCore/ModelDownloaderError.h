#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora::keldrin {

// The generic model downloader's own failure; its description is the message.
struct ModelDownloaderError {
    static constexpr const char* kDomain = "ModelDownloaderError";
    enum Code { ModelUnavailable = 0 };

    static Error modelUnavailable(std::string message) {
        return Error(kDomain, ModelUnavailable, std::move(message));
    }
    static bool isModelUnavailable(const Error& error) { return error.is(kDomain, ModelUnavailable); }
};

} // namespace talvora::keldrin
