#pragma once

#include "platform/ml/LanguageModelEngine.h"

#include <memory>
#include <string>
#include <vector>

namespace talvora::keldrin {

// Loads an instruct model of the standard checkpoint layout (config.json, generation_config.json, the
// safetensors weights, tokenizer.json, tokenizer_config.json) as the on-device language model's engine:
// the decoder runtime, the model's tokenizer and chat template, and JSON-schema guided generation over its
// vocabulary.
Result<std::shared_ptr<ml::LanguageModelEngine>, Error>
loadDecoderLanguageModel(const std::filesystem::path& folder, std::stop_token stop);

namespace detail {

// Guided generation over one model's vocabulary; the token index is built at the first schema.
class DecoderJsonConstraints {
public:
    // `tokenBytes` per id; `control` marks the tokens that are never document text; `endTokens` end it.
    DecoderJsonConstraints(std::vector<std::string> tokenBytes, std::vector<bool> control,
                           std::vector<ml::TokenId> endTokens, std::size_t vocabularySize);
    ~DecoderJsonConstraints();
    Result<std::unique_ptr<ml::TokenConstraint>, Error> constrain(const std::string& jsonSchema);

private:
    struct Index;
    std::unique_ptr<Index> index_;
};

} // namespace detail

} // namespace talvora::keldrin
