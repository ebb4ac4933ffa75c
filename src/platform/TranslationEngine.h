#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace talvora {

// Whether the machine can translate from one language into another.
enum class TranslationPairStatus {
    installed,   // offline, right now
    supported,   // once the pair's language data is installed
    unsupported, // not at all
};

// Translates one language pair. Any thread; calls may overlap.
class TranslationPairSession {
public:
    virtual ~TranslationPairSession() = default;
    // Blocks the calling thread (never the main one) until the translation is done; a stop request ends
    // it early with the cancellation error. Fails with a sentence the user can read.
    virtual Result<std::string, Error> translate(const std::string& text, std::stop_token stop) = 0;
};

// The machine's offline translator. Languages are identifiers such as "en", "zh-Hans", "pt-BR". Any thread.
class TranslationEngine {
public:
    virtual ~TranslationEngine() = default;
    // Asked afresh at every call: language data installed meanwhile counts at once.
    virtual TranslationPairStatus status(std::string_view source, std::string_view target) = 0;
    // For a supported pair: what the user installs to translate it ("apertium-eng-cat").
    virtual std::optional<std::string> packageFor(std::string_view source, std::string_view target) = 0;
    // A session for an installed pair.
    virtual std::shared_ptr<TranslationPairSession> makeSession(std::string_view source,
                                                                std::string_view target) = 0;
};

} // namespace talvora
