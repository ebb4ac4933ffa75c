#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// Finds the words of a final dictation text that look like names, products or jargon: capitalised in
// mid-sentence, acronyms, words with digits, inner capitals or joiners. Stateless.
class DictionaryTermLearner {
public:
    // The 64 common English words that are never proposed (lower case).
    static const std::set<std::string, std::less<>>& commonWords();
    // A letter or number followed by 1 to 63 letters, numbers, apostrophes, full stops, underscores,
    // plus signs or hyphens.
    static constexpr const char* kTokenPattern = "[\\p{L}\\p{N}][\\p{L}\\p{N}'\u2019._+-]{1,63}";

    // The candidate terms in text order, duplicates included, each as it was matched less the
    // punctuation at its end (a token starts with a letter or number, so none leads).
    static std::vector<std::string> candidates(std::string_view text);
};

} // namespace talvora
