#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include "platform/ml/TokenMask.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::ml {

// What the on-device language model layer needs from a loaded instruct model: its chat template, its
// tokenizer, a key-value cache per conversation, one sampling step, and a grammar constraint for guided
// generation. A runtime adapts its decoder, tokenizer and constraint to this; the tests use a scripted
// engine. An engine is used from one thread at a time (the model's worker).

using TokenId = std::int32_t;
// Which tokens the next step may take (the guided generation's packed mask).
using TokenMask = talvora::TokenMask;

struct ChatMessage {
    std::string role; // "system", "user" or "assistant"
    std::string content;
    bool operator==(const ChatMessage&) const = default;
};

// How one token is picked from the logits. `greedy` takes the most likely allowed token; otherwise the
// logits are divided by `temperature`, cut to the `topK` most likely (0: no cut) and to the smallest set
// whose probability reaches `topP` (1: no cut), and one is drawn with the caller's generator.
struct SamplingSettings {
    bool greedy = true;
    double temperature = 1.0;
    int topK = 0;
    double topP = 1.0;
    bool operator==(const SamplingSettings&) const = default;
};

// The model's own defaults (its generation configuration).
struct GenerationDefaults {
    double temperature = 0.7;
    int topK = 20;
    double topP = 0.8;
};

// One conversation's key-value cache.
class EngineContext {
public:
    virtual ~EngineContext() = default;
    // Tokens held.
    virtual std::size_t length() const = 0;
    // Forgets everything after the first `length` tokens.
    virtual void truncate(std::size_t length) = 0;
    // Runs the tokens through the model after those held (one batch) and returns the logits of the
    // position after the last one (vocabulary size). `tokens` is never empty. A stop request may end a
    // long batch early with an error, leaving the cache as it was.
    virtual Result<std::vector<float>, Error> append(const std::vector<TokenId>& tokens,
                                                     std::stop_token stop = {}) = 0;
};

// The state of one guided generation: which tokens keep the answer a valid prefix of a document.
class TokenConstraint {
public:
    virtual ~TokenConstraint() = default;
    // Sets the tokens allowed next (the mask has the vocabulary's size and arrives cleared).
    virtual void allowed(TokenMask& mask) = 0;
    // Takes a token; false when it was not allowed (the state is then unchanged).
    virtual bool advance(TokenId token) = 0;
    // The answer so far is a whole document.
    virtual bool complete() const = 0;
};

class LanguageModelEngine {
public:
    virtual ~LanguageModelEngine() = default;

    // The conversation rendered by the model's chat template and encoded; with `addGenerationPrompt` it
    // ends where the assistant's answer begins. The markup the template writes becomes its special
    // tokens, while the same texts inside the messages stay plain text.
    virtual Result<std::vector<TokenId>, Error> encodeChat(const std::vector<ChatMessage>& messages,
                                                           bool addGenerationPrompt) const = 0;
    // Special tokens are left out.
    virtual std::string detokenize(const std::vector<TokenId>& tokens) const = 0;
    // The tokens that end an answer.
    virtual const std::vector<TokenId>& stopTokens() const = 0;
    virtual std::size_t vocabularySize() const = 0;
    // The most tokens one conversation may hold (prompt and answer).
    virtual std::size_t contextLength() const = 0;
    virtual GenerationDefaults defaults() const = 0;

    virtual std::unique_ptr<EngineContext> newContext() = 0;
    // Picks the next token; `mask` (when given) rules out every token whose flag is zero. Fails only
    // when the mask allows nothing.
    virtual Result<TokenId, Error> sample(const std::vector<float>& logits, const SamplingSettings& settings,
                                          const TokenMask* mask, std::mt19937_64& random) const = 0;
    // A constraint for answers that are JSON documents of the schema (JSON Schema text). Fails with
    // the reason when the schema uses what the constraint cannot follow.
    virtual Result<std::unique_ptr<TokenConstraint>, Error>
    constrain(const std::string& jsonSchema) const = 0;
};

// Loads the model kept in a folder of the standard checkpoint layout. May take seconds; a stop request
// ends it early with the cancellation error.
using LanguageModelEngineLoader = std::function<Result<std::shared_ptr<LanguageModelEngine>, Error>(
    const std::filesystem::path& folder, std::stop_token stop)>;

} // namespace talvora::ml
