#pragma once

#include "history/PipelineHistoryItem.h"

#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// How a stored run ended, from its processing status.
enum class RunLogRunKind {
    ordinary,
    // The status begins with "Error:" (exactly).
    failed,
    // The status is exactly "Dismissed before transcription".
    dismissed,
};

RunLogRunKind runLogRunKind(std::string_view postProcessingStatus);

// What the first button of a run's card does: nothing (an empty place), retry a failed run or recover a
// dismissed one. Both need the run's saved audio.
enum class RunLogRecoveryAction { none, retry, recover };

RunLogRecoveryAction runLogRecoveryAction(const PipelineHistoryItem& item);
// "Retry transcription" / "Recover this dictation"; empty for none.
std::string_view runLogRecoveryTooltip(RunLogRecoveryAction action);

// The dictionary terms active for a run: split at commas, semicolons and line feeds, trimmed of spaces
// and tabs, empty pieces dropped, in order.
std::vector<std::string> parseVocabulary(std::string_view text);

// The second line of a card's header: the final text, or "(no transcript)".
std::string runLogHeaderText(const PipelineHistoryItem& item);
// What the header's copy button copies: the final text, else the raw transcript (empty: nothing to copy).
const std::string& runLogCopyText(const PipelineHistoryItem& item);

// "Stored locally. Only the 20 most recent runs are kept."
std::string runLogCaption(int maxRuns);

} // namespace talvora
