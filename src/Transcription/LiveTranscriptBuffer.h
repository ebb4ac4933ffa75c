#pragma once

#include <string>

namespace talvora {

// The live text of a re-decoding session: a confirmed prefix and a tail that may still change, merged
// from one whole decode after another, and shown cut to a character budget.
struct LiveTranscriptBuffer {
    std::string finalized;
    std::string volatileTail;
    int characterBudget = 220;

    // `finalized` and `volatileTail` joined with one space (whichever is non-empty when one is empty).
    std::string fullText() const;
    // The last `characterBudget` user-perceived characters of the full text, without the (usually cut)
    // first word when anything follows it.
    std::string displayText() const;
    // Merges the text of a new decode: the words it shares from the start with the shown text become the
    // confirmed prefix when they are more than half of the shown words; otherwise nothing is confirmed.
    // A blank decode changes nothing.
    void applyRedecode(const std::string& text);

    bool operator==(const LiveTranscriptBuffer&) const = default;
};

} // namespace talvora
