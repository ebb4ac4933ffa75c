#pragma once

#include "platform/ml/LanguageModelEngine.h"

namespace talvora::ml {

// Loads an instruct model of the standard checkpoint layout (config.json, generation_config.json, the
// safetensors weights, tokenizer.json, tokenizer_config.json) for the on-device language model.
Result<std::shared_ptr<LanguageModelEngine>, Error> loadDecoderLanguageModel(const std::filesystem::path& folder,
                                                                             std::stop_token stop);

} // namespace talvora::ml
