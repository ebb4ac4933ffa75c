#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/JsonSchemaGrammar.h"
#include "platform/ml/TokenMask.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// A model's vocabulary as guided generation sees it.
struct ConstraintVocabulary {
    // The bytes each token id stands for (index = id).
    std::vector<std::string> tokenBytes;
    // Control tokens (chat markers and the like): never part of a document.
    std::vector<std::int32_t> specialTokens;
    // End of sequence: allowed only once the document is complete.
    std::vector<std::int32_t> endTokens;
};

// The vocabulary prepared for guided generation, once per model: a byte trie of all tokens, a smaller
// one of the tokens that hold a quote, a backslash or a control character, and, for each UTF-8 state,
// the set of the other tokens that may continue a string's text from it.
class JsonTokenIndex {
public:
    static Result<std::shared_ptr<const JsonTokenIndex>, Error> make(const ConstraintVocabulary& vocabulary);

    std::size_t size() const { return tokenBytes_.size(); }
    const std::string& bytes(std::int32_t token) const {
        return tokenBytes_[static_cast<std::size_t>(token)];
    }
    bool isEnd(std::int32_t token) const { return kind_[static_cast<std::size_t>(token)] == TokenKind::End; }
    bool isText(std::int32_t token) const {
        return kind_[static_cast<std::size_t>(token)] != TokenKind::Excluded &&
               kind_[static_cast<std::size_t>(token)] != TokenKind::End;
    }

private:
    friend class JsonSchemaConstraint;
    enum class TokenKind : std::uint8_t { Excluded, End, Text };
    // Nodes in depth-first order: a node's subtree is the range [node, next[node]).
    struct Trie {
        std::vector<unsigned char> byte;
        std::vector<std::uint16_t> depth; // 1 for the first byte of a token
        std::vector<std::int32_t> token;  // the first token these bytes spell, or -1
        std::vector<std::uint32_t> next;
        std::size_t maxDepth = 0;
    };
    static void buildTrie(Trie& trie, std::vector<std::int32_t> ids, const std::vector<std::string>& bytes,
                          std::vector<std::int32_t>& sameBytes);

    std::vector<std::string> tokenBytes_;
    std::vector<TokenKind> kind_;
    std::vector<std::int32_t> endTokens_;
    std::vector<std::int32_t> sameBytes_; // the next token with the same bytes, or -1
    Trie all_;
    Trie structural_;
    std::array<std::vector<std::uint64_t>, JsonSchemaGrammar::kUtf8States> plainText_;
    std::vector<std::int32_t> plainTokens_;
    std::size_t maxPlainLength_ = 0;
};

// Guided generation of a JSON schema over a vocabulary: at each step, the tokens whose bytes keep the
// output the beginning of a document of the schema (see JsonSchemaGrammar for the schemas and the form
// of the documents), and the end-of-sequence tokens once the document is complete. Const and safe to
// use from several threads; each generation keeps its own State.
class JsonSchemaConstraint {
public:
    using State = JsonSchemaGrammar::State;

    static Result<std::shared_ptr<const JsonSchemaConstraint>, Error>
    make(std::string_view schemaJson, std::shared_ptr<const JsonTokenIndex> vocabulary,
         const JsonGrammarLimits& limits = {});
    // Builds the vocabulary's index too: for one-off use (a model keeps one index for all its schemas).
    static Result<std::shared_ptr<const JsonSchemaConstraint>, Error>
    make(std::string_view schemaJson, const ConstraintVocabulary& vocabulary,
         const JsonGrammarLimits& limits = {});

    State initialState() const { return grammar_->initialState(); }
    // The tokens that may come next. Every state reached has a way on, so this is never empty with a
    // vocabulary that holds each single byte as a token (byte-level vocabularies do); with one that
    // lacks a byte the document needs it can be, and the generation must then stop with an error.
    TokenMask allowed(const State& state) const;
    void allowed(const State& state, TokenMask& mask) const;
    // Takes `token`; false (and `state` unchanged) when it may not come. An end token is taken only when
    // the document is complete and leaves the state as it is.
    bool advance(State& state, std::int32_t token) const;
    bool complete(const State& state) const { return grammar_->complete(state); }

    const JsonSchemaGrammar& grammar() const { return *grammar_; }
    const JsonTokenIndex& vocabulary() const { return *vocabulary_; }

private:
    JsonSchemaConstraint(std::shared_ptr<const JsonSchemaGrammar> grammar,
                         std::shared_ptr<const JsonTokenIndex> vocabulary)
        : grammar_(std::move(grammar)), vocabulary_(std::move(vocabulary)) {}
    void walk(const JsonTokenIndex::Trie& trie, const State& state, TokenMask& mask) const;
    void setToken(std::int32_t token, TokenMask& mask) const;

    std::shared_ptr<const JsonSchemaGrammar> grammar_;
    std::shared_ptr<const JsonTokenIndex> vocabulary_;
};

} // namespace talvora
