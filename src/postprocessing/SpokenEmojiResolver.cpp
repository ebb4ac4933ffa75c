#include "postprocessing/SpokenEmojiResolver.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace talvora {

namespace {

class Replacement {
public:
    Replacement(std::string spoken, std::string_view emoji, icu::UnicodeString foldedName)
        : spoken_(std::move(spoken)), emoji_(emoji), foldedName_(std::move(foldedName)) {}

    std::string_view emoji() const { return emoji_; }
    // Present in the case-folded text wherever the form can match.
    const icu::UnicodeString& foldedName() const { return foldedName_; }

    // Compiled once, when a text first names the emoji: most forms are never needed.
    const Regex& pattern() const {
        std::call_once(compiled_, [this] {
            // Letter case is ignored for the name only: the boundary classes are closed under case
            // already, and closing them again costs about a millisecond per class to compile.
            pattern_ =
                Regex::compile("(?<![\\p{L}\\p{N}])(?i:" + Regex::escape(spoken_) + ")(?![\\p{L}\\p{N}])");
        });
        return *pattern_;
    }

private:
    std::string spoken_;
    std::string_view emoji_;
    icu::UnicodeString foldedName_;
    mutable std::once_flag compiled_;
    mutable std::optional<Regex> pattern_;
};

icu::UnicodeString folded(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .foldCase();
}

// Every spoken form, longest first, so a longer form runs before the shorter one it contains ("thumbs
// up emoji" before "thumbs up"): the announced forms of all names, then the unambiguous names alone.
const std::deque<Replacement>& replacements() {
    static const std::deque<Replacement> kReplacements = [] {
        struct Form {
            std::string spoken;
            SpokenEmojiResolver::SpokenEmoji entry;
            size_t length = 0;
        };
        std::vector<Form> forms;
        for (const auto& entry : SpokenEmojiResolver::unambiguous)
            forms.push_back({std::string(entry.spoken) + " emoji", entry});
        for (const auto& entry : SpokenEmojiResolver::requiresAnnouncement)
            forms.push_back({std::string(entry.spoken) + " emoji", entry});
        for (const auto& entry : SpokenEmojiResolver::unambiguous)
            forms.push_back({std::string(entry.spoken), entry});
        for (auto& form : forms) form.length = text::characterCount(form.spoken);
        std::stable_sort(forms.begin(), forms.end(),
                         [](const Form& a, const Form& b) { return a.length > b.length; });
        std::deque<Replacement> list;
        for (auto& form : forms)
            list.emplace_back(std::move(form.spoken), form.entry.emoji, folded(form.entry.spoken));
        return list;
    }();
    return kReplacements;
}

std::string_view trimmedHorizontally(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!text::isHorizontalSpace(text::decodeUtf8(s, next))) break;
        begin = next;
    }
    size_t end = begin;
    for (size_t pos = begin; pos < s.size();)
        if (!text::isHorizontalSpace(text::decodeUtf8(s, pos))) end = pos;
    return s.substr(begin, end - begin);
}

} // namespace

std::string SpokenEmojiResolver::resolve(std::string_view transcript, EmojiPolicy policy) {
    if (policy == EmojiPolicy::Never || transcript.empty()) return std::string(transcript);
    // Most dictations name no emoji: a form runs only when its name is in the text at all, in any
    // letter case. Replacing a form never makes another one appear.
    const icu::UnicodeString foldedTranscript = folded(transcript);
    std::string text(transcript);
    for (const auto& replacement : replacements()) {
        if (foldedTranscript.indexOf(replacement.foldedName()) < 0) continue;
        text = replacement.pattern().replaceAll(text, Regex::escapeTemplate(replacement.emoji()));
    }
    return std::string(trimmedHorizontally(text));
}

} // namespace talvora
