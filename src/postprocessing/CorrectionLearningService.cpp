#include "postprocessing/CorrectionLearningService.h"

#include "foundation/Text.h"

#include <unicode/uchar.h>

namespace talvora {

namespace {

// Trimmed of white space, line breaks and punctuation at both ends.
std::string trimmedTerm(std::string_view s) {
    size_t begin = std::string_view::npos;
    size_t end = 0;
    for (size_t pos = 0; pos < s.size();) {
        size_t start = pos;
        char32_t c = text::decodeUtf8(s, pos);
        if (text::isWhitespaceOrNewline(c) || u_ispunct(static_cast<UChar32>(c))) continue;
        if (begin == std::string_view::npos) begin = start;
        end = pos;
    }
    if (begin == std::string_view::npos) return {};
    return std::string(s.substr(begin, end - begin));
}

} // namespace

CorrectionLearningService::CorrectionLearningService(Scheduler& main, SerialQueue& accessibilityQueue,
                                                     FocusedTextReader& reader, DictionaryStore& dictionary)
    : main_(main), queue_(accessibilityQueue), reader_(reader), dictionary_(dictionary) {}

void CorrectionLearningService::notePaste(std::string pastedText, double delaySeconds) {
    main_.after(delaySeconds,
                lifetime_.guard([this, pasted = std::move(pastedText)] { takeSnapshot(pasted); }));
}

void CorrectionLearningService::takeSnapshot(std::string pastedText) {
    if (!dictionary_.automaticLearningEnabled()) {
        snapshot_.reset();
        return;
    }
    std::uint64_t generation = ++generation_;
    double requestedAt = main_.now();
    FocusedTextReader* reader = &reader_;
    queue_.runThenPost(
        main_,
        [reader] {
            FieldRead read;
            read.bundleIdentifier = reader->frontmostBundleIdentifier();
            read.element = reader->focusedElement();
            // A password field is never read, so its text is never held.
            if (read.element && !read.element->isSecure()) read.value = read.element->value();
            return read;
        },
        lifetime_.guard([this, generation, requestedAt, pasted = std::move(pastedText)](FieldRead read) {
            if (generation != generation_) return; // a newer paste or a harvest came first
            // Without the pasted words in the field there is nothing to tell them from the user's own
            // text (the paste went elsewhere, or the application changed it).
            std::string words = text::precomposed(text::trimmed(pasted));
            if (!read.element || !read.value || words.empty() ||
                text::precomposed(*read.value).find(words) == std::string::npos) {
                snapshot_.reset();
                return;
            }
            snapshot_ = Snapshot{std::move(read.element), std::move(read.bundleIdentifier),
                                 std::move(*read.value), pasted, requestedAt};
        }));
}

void CorrectionLearningService::harvest() {
    main_.post(lifetime_.guard([this] {
        ++generation_; // a snapshot still being read belongs to the paste before this dictation
        if (!dictionary_.automaticLearningEnabled()) {
            snapshot_.reset();
            return;
        }
        if (!snapshot_) return;
        Snapshot snapshot = std::move(*snapshot_);
        snapshot_.reset(); // each snapshot is harvested at most once
        if (main_.now() - snapshot.takenAt > kMaxSnapshotAge) return;
        compare(std::move(snapshot));
    }));
}

void CorrectionLearningService::compare(Snapshot snapshot) {
    FocusedTextReader* reader = &reader_;
    auto element = snapshot.element;
    queue_.runThenPost(
        main_,
        [reader, element] {
            FieldRead read;
            read.bundleIdentifier = reader->frontmostBundleIdentifier();
            if (!element->isSecure()) read.value = element->value();
            return read;
        },
        lifetime_.guard([this, snapshot = std::move(snapshot)](FieldRead read) {
            if (read.bundleIdentifier != snapshot.bundleIdentifier) return; // another application
            if (!read.value) return;
            auto correction = InsertedTextDiff::correctionWithin(snapshot.value, snapshot.pasted, *read.value);
            if (correction) learn(*correction);
        }));
}

void CorrectionLearningService::learn(const LearnedCorrection& correction) {
    std::string term = trimmedTerm(correction.corrected);
    if (term.empty()) return;
    // Lengths only: what the user types is theirs, and the log is not the place for it.
    log_.info("observed correction: %zu characters replaced by a term of %zu characters",
              text::characterCount(correction.heard), text::characterCount(term));
    dictionary_.observe({term}, main_.wallNow());
}

} // namespace talvora
