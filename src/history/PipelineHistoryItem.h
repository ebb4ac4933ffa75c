#pragma once

#include "foundation/Date.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// What kind of run a history record describes. The raw values are what the run history stores.
enum class PipelineHistoryItemIntent { dictation, commandAutomatic, commandManual };

std::string_view rawValue(PipelineHistoryItemIntent intent);
// Exact raw values only ("command:manual", not "Command:Manual").
std::optional<PipelineHistoryItemIntent> pipelineHistoryItemIntent(std::string_view raw);

// One dictation run: what was heard, what the text became and why. A plain value; `id` identifies it.
// An absent optional is not the same as empty text.
struct PipelineHistoryItem {
    PipelineHistoryItemIntent intent = PipelineHistoryItemIntent::dictation;
    std::optional<std::string> selectedText;
    std::optional<std::string> capturedSelection;
    Uuid id = Uuid::random();
    Date timestamp;
    std::string rawTranscript;
    std::string postProcessedTranscript;
    std::optional<std::string> postProcessingPrompt;
    std::optional<std::string> systemPrompt;
    std::string contextSummary;
    std::optional<std::string> contextSystemPrompt;
    std::optional<std::string> contextPrompt;
    std::optional<std::string> contextScreenshotDataURL;
    std::string contextScreenshotStatus;
    std::string postProcessingStatus;
    std::string debugStatus;
    std::string customVocabulary;
    // Bare file name of the run's saved WAV file in the audio folder; absent when no audio was kept.
    std::optional<std::string> audioFileName;
    std::optional<std::string> contextAppName;
    std::optional<std::string> contextBundleIdentifier;
    std::optional<std::string> contextWindowTitle;

    bool operator==(const PipelineHistoryItem&) const = default;

    // One JSON object, keys named like the fields and in field order; absent optionals are left out.
    // `id` is the upper-case UUID text and `timestamp` seconds since 2001-01-01 00:00:00 UTC.
    OrderedJson toJson() const;
    // Missing or null optional keys give absent fields; a missing required key, a value of the wrong
    // type or an unknown intent fails the whole record.
    static std::optional<PipelineHistoryItem> fromJson(const Json& json);
};

// The choices for deleting history, in the order offered.
enum class PipelineHistoryDeletionRange { everything, lastMonth, lastWeek, lastDay };

inline constexpr std::array<PipelineHistoryDeletionRange, 4> kAllPipelineHistoryDeletionRanges = {
    PipelineHistoryDeletionRange::everything, PipelineHistoryDeletionRange::lastMonth,
    PipelineHistoryDeletionRange::lastWeek, PipelineHistoryDeletionRange::lastDay};

std::string_view rawValue(PipelineHistoryDeletionRange range);
std::optional<PipelineHistoryDeletionRange> pipelineHistoryDeletionRange(std::string_view raw);

// The earliest timestamp inside the range: the same wall-clock time 30, 7 or 1 calendar days before
// `now` in the local time zone (now minus whole 86,400-second days if the calendar cannot say);
// nothing for `everything`. A record is inside the range when its timestamp is at or after it.
std::optional<Date> cutoff(PipelineHistoryDeletionRange range, Date now);

} // namespace talvora
