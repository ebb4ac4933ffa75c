#pragma once

#include "foundation/Date.h"
#include "foundation/Uuid.h"
#include "history/PipelineHistoryItem.h"

#include <functional>
#include <string>
#include <vector>

namespace talvora {

// The General tab's deletion of stored runs by age: which runs a range matches, the summary line, and
// the deletion that waits for the user's confirmation.
struct PendingHistoryDeletion {
    PipelineHistoryDeletionRange range = PipelineHistoryDeletionRange::everything;
    std::vector<Uuid> ids; // the runs the range matched when "Delete..." was pressed, newest first
    bool operator==(const PendingHistoryDeletion&) const = default;
};

namespace history_card {

// "All transcription history", "Last 30 days", "Last 7 days", "Last 24 hours".
std::string pickerLabel(PipelineHistoryDeletionRange range);

// The ids of the runs inside the range at `now`, in list order.
std::vector<Uuid> matchingHistoryIDs(const std::vector<PipelineHistoryItem>& history,
                                     PipelineHistoryDeletionRange range, Date now);

// "No transcripts stored.", "1 transcript stored.", "12 transcripts stored." or
// "3 of 12 stored transcripts match.".
std::string historyCountSummary(size_t stored, size_t matching);

// "Delete all 12 transcripts?" or "Delete 1 transcript from the last 7 days?".
std::string confirmationTitle(const PendingHistoryDeletion& pending);

// Deletes exactly the runs the confirmation named, whatever the range: a run that arrived while the
// dialog was open is kept, even for "everything".
void deleteHistory(const PendingHistoryDeletion& pending,
                   const std::function<void(const Uuid&)>& deleteEntry);

extern const char* const kExplanation;
extern const char* const kConfirmationMessage;

} // namespace history_card
} // namespace talvora
