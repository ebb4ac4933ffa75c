#pragma once

#include "Meetings/MeetingSession.h"
#include "foundation/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class MeetingStore;

// Case-insensitive search in transcript lines. Letters are compared by their simple case folding, one
// character for one, so a hit covers exactly as many characters in the line as it matched. Hits never
// overlap: the search goes on after the end of each hit.
namespace transcriptSearch {

// The text searched for: the query without white space and line breaks at both ends.
std::string needle(std::string_view query);
// The hits of `needle` in `text`, as character offsets (UTF-16 code units, as the views index text) and
// lengths, in order. An empty needle has none.
struct Hit {
    int start = 0;
    int length = 0;
    bool operator==(const Hit&) const = default;
};
std::vector<Hit> hits(std::string_view needle, std::string_view text);
int occurrences(std::string_view needle, std::string_view text);

} // namespace transcriptSearch

// One match in the transcript: the line's index and the number of the match within that line.
struct TranscriptMatch {
    int segment = 0;
    int occurrence = 0;
    bool operator==(const TranscriptMatch&) const = default;
};

// A marked stretch of one line's text; `current` for the match the user has stepped to.
struct TranscriptHighlight {
    int start = 0;
    int length = 0;
    bool current = false;
    bool operator==(const TranscriptHighlight&) const = default;
};

// The transcript tab of one stored meeting: the search with its current match, the highlights of each
// line, and the speakers' names. It keeps no copy of the meeting: every answer comes from the record the
// store holds now, so a rename or any other change shows at once.
class MeetingTranscriptModel {
public:
    MeetingTranscriptModel(MeetingStore& store, Uuid sessionID);

    // The search field's text, as typed. Any change makes the first match the current one.
    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    void clearQuery() { setQuery({}); }
    std::string needle() const { return transcriptSearch::needle(query_); }

    std::vector<TranscriptMatch> matches() const;
    int currentMatch() const { return currentMatch_; }
    // Steps through the matches, wrapping around at both ends; nothing without matches.
    void jump(int step);
    void next() { jump(1); }
    void previous() { jump(-1); }

    // The line and the match number within it of the current match; nothing without matches.
    std::optional<TranscriptMatch> active() const;
    // "3 of 12", "No matches", or nothing while there is no search.
    std::optional<std::string> counterText() const;
    // The marked stretches of line `segment`, in order; one is current when the line holds the current match.
    std::vector<TranscriptHighlight> highlights(int segment) const;

    // The speakers that have lines, "you" before "others".
    std::vector<MeetingSpeaker> speakersPresent() const;
    // The custom name stored for the speaker; "" when there is none (the field then shows the default).
    std::string storedName(MeetingSpeaker speaker) const;
    // Stores the name without surrounding white space; a blank one removes the custom name so the default
    // "You"/"Others" shows again. Nothing happens when the meeting is no longer stored.
    void rename(MeetingSpeaker speaker, std::string_view name);

    std::optional<MeetingSession> session() const;

private:
    const MeetingSession* stored() const;

    MeetingStore& store_;
    Uuid sessionID_;
    std::string query_;
    int currentMatch_ = 0;
};

} // namespace talvora
