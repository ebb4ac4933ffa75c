#pragma once

#include "foundation/Error.h"

#include <string>

namespace talvora::keldrin {

// Failures of building a tokenizer from its files.
struct TokenizerError {
    static constexpr const char* kDomain = "TokenizerError";
    enum Code { MissingConfiguration = 1, MissingTokenizerData = 2, MalformedData = 3, Unsupported = 4 };

    static Error missingConfiguration() {
        return Error(kDomain, MissingConfiguration, "Tokenizer configuration is missing.");
    }
    static Error missingTokenizerData() {
        return Error(kDomain, MissingTokenizerData, "Tokenizer data (tokenizer.json) is missing.");
    }
    static Error malformedData(const std::string& detail) {
        return Error(kDomain, MalformedData, "Tokenizer data could not be read: " + detail);
    }
    static Error unsupported(const std::string& detail) {
        return Error(kDomain, Unsupported, "Tokenizer kind is not supported: " + detail);
    }

    static bool is(const Error& error, Code code) { return error.is(kDomain, code); }
};

} // namespace talvora::keldrin
