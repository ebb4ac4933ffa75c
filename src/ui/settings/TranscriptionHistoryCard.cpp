#include "ui/settings/TranscriptionHistoryCard.h"

#include "foundation/Text.h"

namespace talvora::history_card {

const char* const kExplanation =
    "Every run keeps its transcript on this computer so you can reread, copy, or retry it. Deleting them "
    "does not touch your stats \u2014 words, dictations, and streaks are counted separately.";
const char* const kConfirmationMessage =
    "This erases those transcripts, their prompts, and any audio saved with them from this computer. Your "
    "stats stay \u2014 total words, total dictations, and both streaks are counted separately. This cannot "
    "be undone.";

std::string pickerLabel(PipelineHistoryDeletionRange range) {
    switch (range) {
    case PipelineHistoryDeletionRange::everything: return "All transcription history";
    case PipelineHistoryDeletionRange::lastMonth: return "Last 30 days";
    case PipelineHistoryDeletionRange::lastWeek: return "Last 7 days";
    case PipelineHistoryDeletionRange::lastDay: return "Last 24 hours";
    }
    return "";
}

std::vector<Uuid> matchingHistoryIDs(const std::vector<PipelineHistoryItem>& history,
                                     PipelineHistoryDeletionRange range, Date now) {
    const std::optional<Date> from = cutoff(range, now);
    std::vector<Uuid> ids;
    for (const auto& item : history)
        if (!from || item.timestamp >= *from) ids.push_back(item.id);
    return ids;
}

std::string historyCountSummary(size_t stored, size_t matching) {
    if (stored == 0) return "No transcripts stored.";
    if (matching == stored)
        return stored == 1 ? "1 transcript stored." : std::to_string(stored) + " transcripts stored.";
    return std::to_string(matching) + " of " + std::to_string(stored) + " stored transcripts match.";
}

std::string confirmationTitle(const PendingHistoryDeletion& pending) {
    const size_t count = pending.ids.size();
    const std::string noun = count == 1 ? "transcript" : "transcripts";
    if (pending.range == PipelineHistoryDeletionRange::everything)
        return "Delete all " + std::to_string(count) + " " + noun + "?";
    return "Delete " + std::to_string(count) + " " + noun + " from the " +
           text::lowercased(pickerLabel(pending.range)) + "?";
}

void deleteHistory(const PendingHistoryDeletion& pending,
                   const std::function<void(const Uuid&)>& deleteEntry) {
    for (const Uuid& id : pending.ids) deleteEntry(id);
}

} // namespace talvora::history_card
