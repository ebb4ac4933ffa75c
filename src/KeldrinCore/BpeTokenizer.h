#pragma once

#include "KeldrinCore/TokenizerWrapper.h"

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Regex.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace talvora::keldrin {

// A byte-level byte-pair-encoding tokenizer built from "tokenizer.json" and "tokenizer_config.json".
//
// Encoding: the text is cut around added tokens (special tokens are recognised in the text), each piece
// between them is normalised, split by the pre-tokenizer (for byte-level models the GPT-2 pattern),
// its bytes mapped to the byte-level alphabet and merged by rank; the post-processor template may then add
// special tokens. Decoding maps the byte-level characters back to bytes; a byte sequence that does not
// complete a character decodes to U+FFFD, and added tokens decode to their text.
//
// Immutable once built and safe to use from several threads (the merge cache has its own lock).
class BpeTokenizer final : public TokenizerWrapper {
public:
    struct AddedToken {
        int id = 0;
        std::string content;
        bool special = false;
        bool singleWord = false;
        bool lstrip = false;
        bool rstrip = false;
    };

    // With `strict`, any processing step we do not implement is a failure; without, it is skipped.
    static Result<std::shared_ptr<const BpeTokenizer>, Error> make(const Json& tokenizerData,
                                                                   const Json& tokenizerConfig, bool strict);
    // Reads both files from the folder. No "tokenizer_config.json": the missing-configuration failure.
    static Result<std::shared_ptr<const BpeTokenizer>, Error> fromFolder(const std::filesystem::path& folder,
                                                                         bool strict);

    // A split pattern from the file that cannot finish on this text (it backtracks without end) fails
    // the encoding with the malformed-data error; encode() logs it and gives no ids.
    Result<std::vector<int>, Error> encodeChecked(const std::string& text, bool addSpecialTokens) const;
    // Byte ranges [first, second) of a text.
    using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;
    // Like encodeChecked, but added tokens are only recognised outside `plainText`: there their texts
    // are encoded as ordinary text (for words a user wrote that happen to look like markup).
    Result<std::vector<int>, Error> encodeChecked(const std::string& text, const ByteRanges& plainText,
                                                  bool addSpecialTokens) const;
    std::vector<int> encode(const std::string& text) const override;
    std::vector<int> encode(const std::string& text, bool addSpecialTokens) const;
    // The token texts of the encoding, without post-processing (none when the encoding fails).
    std::vector<std::string> tokenize(const std::string& text) const;
    std::string decode(const std::vector<int>& tokens) const override;
    std::string decode(const std::vector<int>& tokens, bool skipSpecialTokens) const;
    std::optional<int> convertTokenToId(const std::string& token) const override;
    std::optional<std::string> convertIdToToken(int id) const override;
    std::vector<std::optional<int>> convertTokensToIds(const std::vector<std::string>& tokens) const;
    std::vector<std::optional<std::string>> convertIdsToTokens(const std::vector<int>& ids) const;

    const std::optional<std::string>& bosToken() const { return bosToken_; }
    std::optional<int> bosTokenId() const;
    const std::optional<std::string>& eosToken() const { return eosToken_; }
    std::optional<int> eosTokenId() const;
    // The vocabulary model's unknown token: what convertTokenToId gives for a text it does not know.
    const std::optional<std::string>& unknownToken() const { return unknownToken_; }
    std::optional<int> unknownTokenId() const;
    // "tokenizer_class" of the configuration, when it is a text.
    const std::optional<std::string>& tokenizerClass() const { return tokenizerClass_; }
    // Vocabulary entries plus added tokens that are not in the vocabulary.
    std::size_t vocabularySize() const;
    // One past the largest id of the vocabulary and the added tokens.
    std::size_t idLimit() const;

    // The bytes each id stands for when decoded, indexed by id up to idLimit(): byte-level tokens give
    // their bytes, added tokens their text, unused ids nothing.
    std::vector<std::string> tokenBytes() const;
    // Per id up to idLimit(): true for the ids that are not text (special added tokens such as
    // "<|im_end|>" and unused ids), false for text tokens.
    std::vector<bool> controlTokenMask() const;
    // True for a special added token (one the text only contains as markup).
    bool isSpecialToken(int id) const;
    const std::vector<AddedToken>& addedTokens() const { return addedTokens_; }

    // The byte-level alphabet: the character (as UTF-8) that stands for one byte.
    static const std::string& byteLevelCharacter(std::uint8_t byte);
    // UTF-8 with every ill-formed part replaced by one U+FFFD (maximal subparts).
    static std::string decodeUtf8Lossy(std::string_view bytes);

private:
    BpeTokenizer() = default;

    struct SplitStep {
        std::optional<Regex> regex;
        std::string literal;
        enum class Behavior {
            isolated,
            removed,
            mergedWithPrevious,
            mergedWithNext
        } behavior = Behavior::isolated;
    };
    struct ByteLevelStep {
        bool addPrefixSpace = false;
        bool useRegex = true;
    };
    using PreTokenizerStep = std::variant<SplitStep, ByteLevelStep>;
    // One element of the post-processing template: fixed ids, or the encoded text (nothing).
    using TemplateItem = std::optional<std::vector<int>>;

    struct TrieNode {
        std::unordered_map<unsigned char, std::unique_ptr<TrieNode>> next;
        int addedIndex = -1;
    };

    Result<void, Error> load(const Json& data, const Json& config, bool strict);
    Result<void, Error> loadModel(const Json& model, bool strict);
    Result<void, Error> loadAddedTokens(const Json& data, const Json& config);
    Result<void, Error> loadNormalizer(const Json& normalizer, bool strict);
    Result<void, Error> loadPreTokenizer(const Json& preTokenizer, bool strict);
    Result<void, Error> loadPostProcessor(const Json& processor, bool strict);
    Result<void, Error> loadDecoder(const Json& decoder, bool strict);

    // Split patterns from the file take their matching work from `budget`.
    Result<std::vector<std::string>, Error> preTokenize(const std::string& text,
                                                        Regex::WorkBudget& budget) const;
    Result<void, Error> encodeText(const std::string& text, std::vector<int>& ids,
                                   Regex::WorkBudget& budget) const;
    std::vector<int> bytePairMerge(const std::string& word) const;
    // Pieces of the text: plain text (index -1) and added tokens (their index).
    // With `plain`, an added token is not recognised where it overlaps a byte marked there.
    std::vector<std::pair<std::string, int>> splitOnAddedTokens(const std::string& text,
                                                                const std::vector<bool>* plainBytes) const;
    Result<std::vector<int>, Error> encodeWithoutPostProcessing(const std::string& text,
                                                                const std::vector<bool>* plain) const;

    std::unordered_map<std::string, int> vocabulary_;
    std::unordered_map<int, std::string> idToToken_;
    std::unordered_map<std::uint64_t, std::pair<int, int>> merges_; // (left, right) -> (rank, merged id)
    bool ignoreMerges_ = false;
    std::optional<std::string> unknownToken_;
    std::optional<int> unknownTokenId_;

    std::vector<AddedToken> addedTokens_;
    std::unordered_map<std::string, int> addedTokenIds_;
    std::unordered_map<int, std::size_t> addedTokenIndex_;
    std::unique_ptr<TrieNode> addedTrie_;

    bool normalizeNfc_ = false;
    std::vector<PreTokenizerStep> preTokenizer_;
    std::optional<std::vector<TemplateItem>> template_;
    bool byteLevelDecoder_ = false;

    std::optional<std::string> bosToken_;
    std::optional<std::string> eosToken_;
    std::optional<std::string> tokenizerClass_;

    mutable std::mutex cacheMutex_;
    mutable std::unordered_map<std::string, std::vector<int>> cache_;
};

} // namespace talvora::keldrin
