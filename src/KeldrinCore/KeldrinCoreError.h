#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora::keldrin {

// The support module's generic configuration error; its description is the thrower's message.
struct KeldrinCoreError {
    static constexpr const char* kDomain = "KeldrinCoreError";
    enum Code { InvalidConfiguration = 0 };

    static Error invalidConfiguration(std::string message) {
        return Error(kDomain, InvalidConfiguration, std::move(message));
    }
};

} // namespace talvora::keldrin
