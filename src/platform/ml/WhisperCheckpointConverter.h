#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

struct WhisperCheckpointConversion {
    int cacheLength = 224;                // decoder key/value cache length
    std::function<void(double)> progress; // 0..1, called from the converting thread
    std::stop_token stop;                 // cancelled -> Error::cancelled(), nothing left behind
};

// Turns a Whisper checkpoint folder as published on the public model hub into a variant folder of our
// compiled-model format (see CompiledModelDescription.h).
//
// The checkpoint folder holds config.json (the dimensions), model.safetensors (F32, F16 or BF16 weights
// under the hub's names, "model.encoder.layers.0.self_attn.q_proj.weight", ..., or under our own names,
// with or without a "model." prefix), tokenizer.json, and optionally generation_config.json (its
// "alignment_heads"), tokenizer_config.json and preprocessor_config.json (checked against the dimensions).
// Every tensor is checked against config.json before anything is written.
//
// The variant folder gets MelSpectrogram.mlmodelc, AudioEncoder.mlmodelc and TextDecoder.mlmodelc with
// F16 weights, and copies of tokenizer.json and tokenizer_config.json. The weights are converted tensor by
// tensor from the mapped checkpoint and written as they go, so memory stays far below the model's size.
// The folder is checked at the end with the runtime's own description and weights checks.
//
// Errors are MLModel errors: ModelNotFound when a required checkpoint file is missing, InvalidModel for a
// malformed or inconsistent checkpoint (the message names the file and the tensor or key), InvalidInput
// for an unusable destination or cache length; a stop request gives Error::cancelled().
class WhisperCheckpointConverter {
public:
    // Writes the variant folder at `destination` (must not exist; its parent must). On any failure
    // the destination is removed and a clear error says which file/tensor is wrong. Blocks: call off the main
    // thread.
    static Result<void, Error> convert(const std::filesystem::path& checkpointFolder,
                                       const std::filesystem::path& destination,
                                       const WhisperCheckpointConversion& options = {});
    // The checkpoint files a conversion reads (for the downloader to fetch).
    static const std::vector<std::string>& checkpointFiles();
};

} // namespace talvora
