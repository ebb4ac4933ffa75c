#pragma once

#include "platform/LanguageRecognizer.h"
#include "postprocessing/SmartCleanupRequest.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora {

// What the on-device model is told for smart cleanup, and the repair of its answer against the text
// that already stands before the insertion point. Pure functions.
struct CleanupPrompt {
    // The fixed instructions of every cleanup session.
    static std::string_view cleanupSessionInstructions();

    // The per-request prompt: hint lines, a blank line, the transcript block and the return line.
    static std::string cleanupPrompt(const SmartCleanupRequest& request, LanguageRecognizer& recognizer);
    // The English name of the transcript's language when it is not English and no output language was
    // asked for, so the model keeps it in that language.
    static std::optional<std::string> pinnedLanguage(const SmartCleanupRequest& request,
                                                     LanguageRecognizer& recognizer);

    // True when the text before the caret stops mid-sentence (the dictation continues it).
    static bool caretContinuesSentence(std::string_view textBeforeCaret);
    // The byte ranges of the words (runs of letters, numbers, "'" and "’") of the text.
    static std::vector<std::pair<size_t, size_t>> wordRanges(std::string_view text);
    // The answer without a repeat of the caret text's last words at its start (more than two words,
    // or exactly the two words of a two-word caret text); unchanged when nothing would remain.
    static std::string stripRepeatedCaretPrefix(std::string_view answer, std::string_view textBeforeCaret);
    // Lower-cases the first letter after a caret text that continues a sentence (only for a word the
    // speaker said in lower case), upper-cases it after one that ends a sentence.
    static std::string harmonizeCaseWithCaretContext(std::string_view text,
                                                     const SmartCleanupRequest& request);
};

} // namespace talvora
