#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvora::keldrin {

// Facade over one loaded tokenizer (for Whisper a byte-level pair-encoding tokenizer). None of the
// operations fails. Implementations must be safe to call from several threads once built.
class TokenizerWrapper {
public:
    virtual ~TokenizerWrapper() = default;

    // The ids the tokenizer's default encoding gives for the text.
    virtual std::vector<int> encode(const std::string& text) const = 0;
    // The text of the ids with the default decoding: control tokens come out as their token text, and a
    // byte sequence that does not complete a character decodes to U+FFFD.
    virtual std::string decode(const std::vector<int>& tokens) const = 0;
    // The id of one token text (added tokens such as "<|endoftext|>" included), or nothing.
    virtual std::optional<int> convertTokenToId(const std::string& token) const = 0;
    // The token text of one id, or nothing outside the vocabulary.
    virtual std::optional<std::string> convertIdToToken(int id) const = 0;
};

} // namespace talvora::keldrin
