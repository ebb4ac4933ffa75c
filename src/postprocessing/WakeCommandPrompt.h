#pragma once

#include "postprocessing/AppWritingContext.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// What the on-device model is told for a wake command, and the reading of its answer. Pure functions.
struct WakeCommandPrompt {
    // The fixed instructions of every wake-command session.
    static std::string_view commandSessionInstructions();

    // The request with everything known about the destination: application, window, writing context
    // and guidance, activity summary, selection, preferred spellings, the visible window text and the
    // text the user inserted last.
    static std::string commandPrompt(std::string_view request, const std::optional<std::string>& appName,
                                     const std::optional<std::string>& bundleIdentifier,
                                     const std::optional<std::string>& windowTitle,
                                     std::string_view contextSummary,
                                     const std::optional<std::string>& selectedText,
                                     const std::optional<std::string>& previousText,
                                     const std::optional<std::string>& screenText,
                                     const std::vector<std::string>& vocabulary, WritingFormality formality);

    struct ParsedOutput {
        std::string text;
        bool replacesPreviousText = false;
        bool operator==(const ParsedOutput&) const = default;
    };
    // Splits the action line ("REPLACE_PREVIOUS" or "INSERT", any case) from the text. An answer without
    // that line is inserted whole; an answer that is only the action line has no text.
    static ParsedOutput parseWakeCommandOutput(std::string_view answer);
};

} // namespace talvora
