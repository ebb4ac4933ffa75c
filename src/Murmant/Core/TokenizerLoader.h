#pragma once

#include "Murmant/Core/ModelVariant.h"
#include "Murmant/Core/WhisperTokenizerWrapper.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::murmant {

// Finds, loads and when needed downloads the tokenizer that matches a Whisper variant.
struct TokenizerLoader {
    // "openai/whisper-" followed by the variant's text form ("openai/whisper-large-v3").
    static std::string tokenizerNameForVariant(ModelVariant variant);

    // Where a pipeline with this model folder also looks for tokenizer files: the folder itself, then the
    // tokenizer's mirror below it ("<model folder>/models/openai/whisper-..."). Empty without a folder.
    static std::vector<std::filesystem::path>
    tokenizerSearchPaths(ModelVariant variant, const std::optional<std::filesystem::path>& modelFolder);

    // The first folder holding "tokenizer.json" among: the mirror below the tokenizer folder, the tokenizer
    // folder, the extra folders. When none holds one or it does not build, the tokenizer files are
    // downloaded into the mirror below the tokenizer folder and loaded from there. `endpoint` defaults to
    // ModelSetup::defaultEndpoint(). The result carries the folder the tokenizer came from.
    static Result<std::shared_ptr<WhisperTokenizerWrapper>, Error>
    loadTokenizer(ModelVariant variant, const std::optional<std::filesystem::path>& tokenizerFolder,
                  const std::vector<std::filesystem::path>& additionalSearchPaths, bool useBackgroundSession,
                  const std::optional<std::string>& endpoint = std::nullopt, std::stop_token stop = {});
};

} // namespace talvora::murmant
