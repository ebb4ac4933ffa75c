#include "platform/ml/JsonSchemaConstraint.h"

#include <algorithm>

namespace talvora {

namespace {

Error invalidVocabulary(const std::string& why) {
    return Error(JsonSchemaGrammar::kErrorDomain, JsonSchemaGrammar::InvalidVocabulary,
                 "The vocabulary cannot be used for guided generation: " + why + ".");
}

// Bytes that end or escape a string's text, or may not stand in it at all.
bool isPlainTextByte(unsigned char byte) { return byte >= 0x20 && byte != '"' && byte != '\\'; }

} // namespace

void JsonTokenIndex::buildTrie(Trie& trie, std::vector<std::int32_t> ids,
                               const std::vector<std::string>& bytes, std::vector<std::int32_t>& sameBytes) {
    std::sort(ids.begin(), ids.end(), [&](std::int32_t a, std::int32_t b) {
        const std::string& x = bytes[static_cast<std::size_t>(a)];
        const std::string& y = bytes[static_cast<std::size_t>(b)];
        return x != y ? x < y : a < b;
    });
    std::vector<std::uint32_t> path; // the nodes spelling the previous token
    const std::string* previous = nullptr;
    std::int32_t lastOfGroup = -1;
    auto closeTo = [&](std::size_t length) {
        while (path.size() > length) {
            trie.next[path.back()] = static_cast<std::uint32_t>(trie.byte.size());
            path.pop_back();
        }
    };
    for (std::int32_t id : ids) {
        const std::string& text = bytes[static_cast<std::size_t>(id)];
        if (previous && *previous == text) {
            sameBytes[static_cast<std::size_t>(lastOfGroup)] = id;
            lastOfGroup = id;
            continue;
        }
        std::size_t common = 0;
        if (previous)
            while (common < previous->size() && common < text.size() && (*previous)[common] == text[common])
                ++common;
        closeTo(common);
        for (std::size_t k = common; k < text.size(); ++k) {
            path.push_back(static_cast<std::uint32_t>(trie.byte.size()));
            trie.byte.push_back(static_cast<unsigned char>(text[k]));
            trie.depth.push_back(static_cast<std::uint16_t>(k + 1));
            trie.token.push_back(-1);
            trie.next.push_back(0);
        }
        trie.token[path.back()] = id;
        trie.maxDepth = std::max(trie.maxDepth, text.size());
        previous = &text;
        lastOfGroup = id;
    }
    closeTo(0);
}

Result<std::shared_ptr<const JsonTokenIndex>, Error>
JsonTokenIndex::make(const ConstraintVocabulary& vocabulary) {
    const std::size_t size = vocabulary.tokenBytes.size();
    if (size == 0) return fail(invalidVocabulary("it is empty"));
    if (size > 0x7FFFFFFF) return fail(invalidVocabulary("it is too large"));
    std::shared_ptr<JsonTokenIndex> index(new JsonTokenIndex());
    index->tokenBytes_ = vocabulary.tokenBytes;
    index->kind_.assign(size, TokenKind::Text);
    for (std::int32_t id : vocabulary.specialTokens) {
        if (id < 0 || static_cast<std::size_t>(id) >= size)
            return fail(invalidVocabulary("special token " + std::to_string(id) + " is outside it"));
        index->kind_[static_cast<std::size_t>(id)] = TokenKind::Excluded;
    }
    for (std::int32_t id : vocabulary.endTokens) {
        if (id < 0 || static_cast<std::size_t>(id) >= size)
            return fail(invalidVocabulary("end token " + std::to_string(id) + " is outside it"));
        index->kind_[static_cast<std::size_t>(id)] = TokenKind::End;
        index->endTokens_.push_back(id);
    }
    if (index->endTokens_.empty()) return fail(invalidVocabulary("it has no end-of-sequence token"));

    std::vector<std::int32_t> text, structural;
    for (std::size_t id = 0; id < size; ++id) {
        const std::string& bytes = index->tokenBytes_[id];
        // A token of no bytes would leave the document where it is: never offered.
        if (index->kind_[id] != TokenKind::Text || bytes.empty()) {
            if (index->kind_[id] == TokenKind::Text) index->kind_[id] = TokenKind::Excluded;
            continue;
        }
        if (bytes.size() > 0xFFFF)
            return fail(invalidVocabulary("token " + std::to_string(id) + " is too long"));
        text.push_back(static_cast<std::int32_t>(id));
        const bool plain = std::all_of(bytes.begin(), bytes.end(),
                                       [](char c) { return isPlainTextByte(static_cast<unsigned char>(c)); });
        if (!plain) {
            structural.push_back(static_cast<std::int32_t>(id));
            continue;
        }
        index->plainTokens_.push_back(static_cast<std::int32_t>(id));
        index->maxPlainLength_ = std::max(index->maxPlainLength_, bytes.size());
    }

    const std::size_t words = (size + 63) / 64;
    for (auto& set : index->plainText_) set.assign(words, 0);
    for (std::int32_t id : index->plainTokens_) {
        const std::string& bytes = index->tokenBytes_[static_cast<std::size_t>(id)];
        for (int from = 0; from < JsonSchemaGrammar::kUtf8States; ++from) {
            int state = from;
            for (char c : bytes) {
                state = JsonSchemaGrammar::utf8Step(state, static_cast<unsigned char>(c));
                if (state < 0) break;
            }
            if (state >= 0)
                index->plainText_[static_cast<std::size_t>(from)][static_cast<std::size_t>(id) >> 6] |=
                    std::uint64_t{1} << (id & 63);
        }
    }

    index->sameBytes_.assign(size, -1);
    buildTrie(index->all_, std::move(text), index->tokenBytes_, index->sameBytes_);
    buildTrie(index->structural_, std::move(structural), index->tokenBytes_, index->sameBytes_);
    return std::shared_ptr<const JsonTokenIndex>(std::move(index));
}

Result<std::shared_ptr<const JsonSchemaConstraint>, Error>
JsonSchemaConstraint::make(std::string_view schemaJson, std::shared_ptr<const JsonTokenIndex> vocabulary,
                           const JsonGrammarLimits& limits) {
    if (!vocabulary) return fail(invalidVocabulary("there is none"));
    auto grammar = JsonSchemaGrammar::make(schemaJson, limits);
    if (!grammar) return fail(grammar.error());
    return std::shared_ptr<const JsonSchemaConstraint>(
        new JsonSchemaConstraint(std::move(grammar.value()), std::move(vocabulary)));
}

Result<std::shared_ptr<const JsonSchemaConstraint>, Error>
JsonSchemaConstraint::make(std::string_view schemaJson, const ConstraintVocabulary& vocabulary,
                           const JsonGrammarLimits& limits) {
    auto index = JsonTokenIndex::make(vocabulary);
    if (!index) return fail(index.error());
    return make(schemaJson, std::move(index.value()), limits);
}

void JsonSchemaConstraint::setToken(std::int32_t token, TokenMask& mask) const {
    for (std::int32_t id = token; id >= 0; id = vocabulary_->sameBytes_[static_cast<std::size_t>(id)])
        mask.set(static_cast<std::size_t>(id));
}

void JsonSchemaConstraint::walk(const JsonTokenIndex::Trie& trie, const State& state, TokenMask& mask) const {
    // states[d] is the state after the first d bytes of the current node's path.
    std::vector<State> states(trie.maxDepth + 1);
    states[0] = state;
    const std::size_t count = trie.byte.size();
    std::size_t node = 0;
    while (node < count) {
        const std::size_t depth = trie.depth[node];
        State next = states[depth - 1];
        if (!grammar_->step(next, trie.byte[node])) {
            node = trie.next[node]; // no token below can come either
            continue;
        }
        states[depth] = next;
        if (trie.token[node] >= 0) setToken(trie.token[node], mask);
        ++node;
    }
}

TokenMask JsonSchemaConstraint::allowed(const State& state) const {
    TokenMask mask;
    allowed(state, mask);
    return mask;
}

void JsonSchemaConstraint::allowed(const State& state, TokenMask& mask) const {
    const JsonTokenIndex& index = *vocabulary_;
    if (mask.size() != index.size())
        mask.reset(index.size());
    else
        mask.clear();
    if (grammar_->complete(state))
        for (std::int32_t id : index.endTokens_) mask.set(static_cast<std::size_t>(id));
    if (!grammar_->inStringText(state)) {
        walk(index.all_, state, mask);
        return;
    }
    // Inside a string's text every token free of quotes, backslashes and control characters is text:
    // only UTF-8 and the string's length bound decide, so those are taken as a whole set.
    const std::vector<std::uint64_t>& plain = index.plainText_[state.sub];
    if (grammar_->stringBytesLeft(state) >= index.maxPlainLength_ + 3) {
        std::vector<std::uint64_t>& words = mask.words();
        for (std::size_t w = 0; w < words.size(); ++w) words[w] |= plain[w];
    } else {
        for (std::int32_t id : index.plainTokens_) {
            if (((plain[static_cast<std::size_t>(id) >> 6] >> (id & 63)) & 1u) == 0) continue;
            State next = state;
            if (grammar_->advance(next, index.bytes(id))) mask.set(static_cast<std::size_t>(id));
        }
    }
    walk(index.structural_, state, mask);
}

bool JsonSchemaConstraint::advance(State& state, std::int32_t token) const {
    if (token < 0 || static_cast<std::size_t>(token) >= vocabulary_->size()) return false;
    if (vocabulary_->isEnd(token)) return grammar_->complete(state);
    if (!vocabulary_->isText(token)) return false;
    return grammar_->advance(state, vocabulary_->bytes(token));
}

} // namespace talvora
