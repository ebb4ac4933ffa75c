#pragma once

#include "postprocessing/AppWritingContext.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Everything smart cleanup knows about one finished dictation and its destination.
struct SmartCleanupRequest {
    // A required replacement: what the recogniser wrote and what must be written instead.
    struct Correction {
        std::string heard;
        std::string written;
        bool operator==(const Correction&) const = default;
    };

    std::string transcript; // the output of the rule-based steps
    std::optional<std::string> appName;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> windowTitle;
    std::optional<std::string> selectedText;    // selected when the recording started
    std::optional<std::string> textBeforeCaret; // the caller keeps at most its last 240 characters
    std::string contextSummary;                 // one sentence about the local activity, may be empty
    std::vector<std::string> vocabulary;        // preferred spellings
    std::vector<Correction> corrections;
    std::string outputLanguage;     // language name to write in; empty keeps the transcript's own
    std::string customInstructions; // the user's additional preference, may be empty
    WritingFormality formality = WritingFormality::Balanced;

    bool operator==(const SmartCleanupRequest&) const = default;
};

} // namespace talvora
