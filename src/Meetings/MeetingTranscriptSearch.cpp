#include "Meetings/MeetingTranscriptSearch.h"

#include "Meetings/MeetingStore.h"
#include "foundation/Text.h"

#include <unicode/uchar.h>

namespace talvora {

namespace transcriptSearch {

namespace {

// The text's characters in simple case folding, with the UTF-16 offset of each character in the
// original text (plus one past the end).
struct FoldedText {
    std::u32string chars;
    std::vector<int> utf16Offsets;
};

FoldedText fold(std::string_view text) {
    FoldedText out;
    out.chars.reserve(text.size());
    out.utf16Offsets.reserve(text.size() + 1);
    int offset = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = text::decodeUtf8(text, pos);
        out.utf16Offsets.push_back(offset);
        out.chars.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        offset += c > 0xFFFF ? 2 : 1;
    }
    out.utf16Offsets.push_back(offset);
    return out;
}

std::u32string foldedNeedle(std::string_view needle) { return fold(needle).chars; }

template <typename OnHit>
void forEachHit(const std::u32string& needle, const std::u32string& haystack, OnHit onHit) {
    if (needle.empty()) return;
    size_t from = 0;
    while (from < haystack.size()) {
        const size_t at = haystack.find(needle, from);
        if (at == std::u32string::npos) return;
        onHit(at, needle.size());
        from = at + needle.size();
    }
}

} // namespace

std::string needle(std::string_view query) { return text::lowercased(text::trimmed(query)); }

std::vector<Hit> hits(std::string_view needle, std::string_view text) {
    std::vector<Hit> out;
    if (needle.empty()) return out;
    const auto folded = fold(text);
    forEachHit(foldedNeedle(needle), folded.chars, [&](size_t at, size_t length) {
        const int start = folded.utf16Offsets[at];
        out.push_back({start, folded.utf16Offsets[at + length] - start});
    });
    return out;
}

int occurrences(std::string_view needle, std::string_view text) {
    if (needle.empty()) return 0;
    int count = 0;
    forEachHit(foldedNeedle(needle), fold(text).chars, [&](size_t, size_t) { ++count; });
    return count;
}

} // namespace transcriptSearch

MeetingTranscriptModel::MeetingTranscriptModel(MeetingStore& store, Uuid sessionID)
    : store_(store), sessionID_(sessionID) {}

std::optional<MeetingSession> MeetingTranscriptModel::session() const { return store_.session(sessionID_); }

const MeetingSession* MeetingTranscriptModel::stored() const {
    // The record as the store holds it: a long meeting is not copied on every keystroke.
    for (const auto& meeting : store_.sessions()) {
        if (meeting.id == sessionID_) return &meeting;
    }
    return nullptr;
}

void MeetingTranscriptModel::setQuery(std::string query) {
    query_ = std::move(query);
    currentMatch_ = 0;
}

std::vector<TranscriptMatch> MeetingTranscriptModel::matches() const {
    std::vector<TranscriptMatch> out;
    const auto needle = this->needle();
    if (needle.empty()) return out;
    const auto* meeting = stored();
    if (!meeting) return out;
    for (size_t i = 0; i < meeting->segments.size(); ++i) {
        const int count = transcriptSearch::occurrences(needle, meeting->segments[i].text);
        for (int k = 0; k < count; ++k) out.push_back({static_cast<int>(i), k});
    }
    return out;
}

void MeetingTranscriptModel::jump(int step) {
    const auto n = static_cast<int>(matches().size());
    if (n == 0) return;
    currentMatch_ = ((currentMatch_ + step) % n + n) % n;
}

std::optional<TranscriptMatch> MeetingTranscriptModel::active() const {
    const auto all = matches();
    if (all.empty()) return std::nullopt;
    // The lines can change under a search that stays (processing results arriving): a current match that
    // fell off the end is the first one again.
    const size_t index = currentMatch_ >= 0 && static_cast<size_t>(currentMatch_) < all.size()
                             ? static_cast<size_t>(currentMatch_)
                             : 0;
    return all[index];
}

std::optional<std::string> MeetingTranscriptModel::counterText() const {
    if (needle().empty()) return std::nullopt;
    const auto all = matches();
    if (all.empty()) return std::string("No matches");
    const size_t index =
        currentMatch_ >= 0 && static_cast<size_t>(currentMatch_) < all.size() ? static_cast<size_t>(currentMatch_) : 0;
    return std::to_string(index + 1) + " of " + std::to_string(all.size());
}

std::vector<TranscriptHighlight> MeetingTranscriptModel::highlights(int segment) const {
    std::vector<TranscriptHighlight> out;
    const auto needle = this->needle();
    if (needle.empty() || segment < 0) return out;
    const auto* meeting = stored();
    if (!meeting || static_cast<size_t>(segment) >= meeting->segments.size()) return out;
    const auto current = active();
    const int activeOccurrence = current && current->segment == segment ? current->occurrence : -1;
    int number = 0;
    for (const auto& hit : transcriptSearch::hits(needle, meeting->segments[static_cast<size_t>(segment)].text)) {
        out.push_back({hit.start, hit.length, number == activeOccurrence});
        ++number;
    }
    return out;
}

std::vector<MeetingSpeaker> MeetingTranscriptModel::speakersPresent() const {
    const auto* meeting = stored();
    if (!meeting) return {};
    bool you = false;
    bool others = false;
    for (const auto& segment : meeting->segments) {
        (segment.speaker == MeetingSpeaker::you ? you : others) = true;
    }
    std::vector<MeetingSpeaker> out;
    if (you) out.push_back(MeetingSpeaker::you);
    if (others) out.push_back(MeetingSpeaker::others);
    return out;
}

std::string MeetingTranscriptModel::storedName(MeetingSpeaker speaker) const {
    const auto* meeting = stored();
    if (!meeting) return {};
    auto it = meeting->speakerNames.find(storedString(speaker));
    return it == meeting->speakerNames.end() ? std::string() : it->second;
}

void MeetingTranscriptModel::rename(MeetingSpeaker speaker, std::string_view name) {
    auto meeting = session();
    if (!meeting) return;
    const auto trimmedName = text::trimmed(name);
    if (trimmedName.empty()) {
        meeting->speakerNames.erase(storedString(speaker));
    } else {
        meeting->speakerNames[storedString(speaker)] = std::string(trimmedName);
    }
    store_.upsert(*meeting);
}

} // namespace talvora
