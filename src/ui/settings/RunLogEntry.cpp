#include "ui/settings/RunLogEntry.h"

namespace talvora {

namespace {
constexpr std::string_view kFailedPrefix = "Error:";
constexpr std::string_view kDismissedStatus = "Dismissed before transcription";
} // namespace

RunLogRunKind runLogRunKind(std::string_view status) {
    if (status.starts_with(kFailedPrefix)) return RunLogRunKind::failed;
    if (status == kDismissedStatus) return RunLogRunKind::dismissed;
    return RunLogRunKind::ordinary;
}

RunLogRecoveryAction runLogRecoveryAction(const PipelineHistoryItem& item) {
    if (!item.audioFileName) return RunLogRecoveryAction::none;
    switch (runLogRunKind(item.postProcessingStatus)) {
    case RunLogRunKind::failed: return RunLogRecoveryAction::retry;
    case RunLogRunKind::dismissed: return RunLogRecoveryAction::recover;
    case RunLogRunKind::ordinary: return RunLogRecoveryAction::none;
    }
    return RunLogRecoveryAction::none;
}

std::string_view runLogRecoveryTooltip(RunLogRecoveryAction action) {
    switch (action) {
    case RunLogRecoveryAction::retry: return "Retry transcription";
    case RunLogRecoveryAction::recover: return "Recover this dictation";
    case RunLogRecoveryAction::none: return {};
    }
    return {};
}

std::vector<std::string> parseVocabulary(std::string_view text) {
    std::vector<std::string> terms;
    auto take = [&terms](std::string_view piece) {
        const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
        while (!piece.empty() && isBlank(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isBlank(piece.back())) piece.remove_suffix(1);
        if (!piece.empty()) terms.emplace_back(piece);
    };
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ',' || text[i] == ';' || text[i] == '\n') {
            take(text.substr(start, i - start));
            start = i + 1;
        }
    }
    take(text.substr(start));
    return terms;
}

std::string runLogHeaderText(const PipelineHistoryItem& item) {
    return item.postProcessedTranscript.empty() ? std::string("(no transcript)")
                                                : item.postProcessedTranscript;
}

const std::string& runLogCopyText(const PipelineHistoryItem& item) {
    return item.postProcessedTranscript.empty() ? item.rawTranscript : item.postProcessedTranscript;
}

std::string runLogCaption(int maxRuns) {
    return "Stored locally. Only the " + std::to_string(maxRuns) + " most recent runs are kept.";
}

} // namespace talvora
