#pragma once

#include "Murmant/Core/SpecialTokens.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvora::murmant {

// Words and the token ids of each word, of equal length.
struct WordTokens {
    std::vector<std::string> words;
    std::vector<std::vector<int>> wordTokens;
};

// The Whisper engine's view of its tokenizer. Implementations are immutable once built and may be
// shared between threads.
class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;
    virtual std::vector<int> encode(const std::string& text) const = 0;
    // Decodes every id given, control tokens included.
    virtual std::string decode(const std::vector<int>& tokens) const = 0;
    virtual std::optional<int> convertTokenToId(const std::string& token) const = 0;
    virtual std::optional<std::string> convertIdToToken(int id) const = 0;
    virtual const SpecialTokens& specialTokens() const = 0;
    virtual const std::set<int>& allLanguageTokens() const = 0;
    virtual WordTokens splitToWordTokens(const std::vector<int>& tokenIds) const = 0;
};

} // namespace talvora::murmant
