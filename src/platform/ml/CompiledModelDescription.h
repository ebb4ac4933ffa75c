#pragma once

// The compiled-model format of our CPU runtime.
//
// A variant folder holds three compiled models, MelSpectrogram.mlmodelc, AudioEncoder.mlmodelc and
// TextDecoder.mlmodelc (plus the tokenizer files beside them). Each "<Name>.mlmodelc" is a folder with:
//
//   model.json          the description (UTF-8 JSON, at most 1 MiB):
//     {
//       "format": "talvora-mlmodel", "formatVersion": 1,
//       "kind": "MelSpectrogram" | "AudioEncoder" | "TextDecoder",
//       "dimensions": {"n_mels": 80, "n_audio_ctx": 1500, "n_audio_state": 512, "n_audio_head": 8,
//                      "n_audio_layer": 6, "n_vocab": 51865, "n_text_ctx": 448, "n_text_state": 512,
//                      "n_text_head": 8, "n_text_layer": 6},
//       "alignment_heads": [[layer, head], ...],      (TextDecoder only, optional)
//       "inputs":  [{"name": "audio", "dataType": "Float32", "shape": [480000]}, ...],
//       "outputs": [{"name": "melspectrogram_features", "dataType": "Float16", "shape": [1, 80, 1, 3000]}],
//       "weights": "weights.safetensors"               (AudioEncoder and TextDecoder)
//     }
//   weights.safetensors the parameters under the usual Whisper names, F16 or F32: "encoder.*" for the
//                       encoder, "decoder.*" for the decoder. The mel model has no weights (its filter
//                       bank is computed from n_mels).
//
// The features must be exactly those the kind takes and returns for the dimensions given:
//   MelSpectrogram  in  audio [N] Float32 with N = 320 * n_audio_ctx (480000 for the real models)
//                   out melspectrogram_features [1, n_mels, 1, 2 * n_audio_ctx] Float16
//   AudioEncoder    in  melspectrogram_features [1, n_mels, 1, 2 * n_audio_ctx] Float16
//                   out encoder_output_embeds [1, n_audio_state, 1, n_audio_ctx] Float16
//   TextDecoder     in  input_ids [1] Int32, cache_length [1] Int32,
//                       key_cache, value_cache [1, n_text_layer * n_text_state, 1, S] Float16,
//                       kv_cache_update_mask [1, S] Int32,
//                       encoder_output_embeds [1, n_audio_state, 1, n_audio_ctx] Float16,
//                       decoder_key_padding_mask [1, S] Float16        (1 <= S <= n_text_ctx)
//                   out logits [1, 1, n_vocab] Float16,
//                       key_cache_updates, value_cache_updates [1, n_text_layer * n_text_state, 1, 1]
//                       Float16, alignment_heads_weights [1, n_audio_ctx] Float16 (only with alignment heads)
// The decoder needs n_audio_state == n_text_state (the cross-attention keys come from the encoder output).

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/MLModel.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace talvora {

enum class CompiledModelKind { MelSpectrogram, AudioEncoder, TextDecoder };

struct WhisperDimensions {
    int nMels = 0;
    int nAudioCtx = 0;
    int nAudioState = 0;
    int nAudioHead = 0;
    int nAudioLayer = 0;
    int nVocab = 0;
    int nTextCtx = 0;
    int nTextState = 0;
    int nTextHead = 0;
    int nTextLayer = 0;
};

struct CompiledModelDescription {
    static constexpr const char* kDescriptionFile = "model.json";
    static constexpr const char* kFormat = "talvora-mlmodel";
    static constexpr int kFormatVersion = 1;
    static constexpr int kHopLength = 160;

    CompiledModelKind kind = CompiledModelKind::MelSpectrogram;
    WhisperDimensions dimensions;
    std::vector<std::pair<int, int>> alignmentHeads; // (layer, head)
    int cacheLength = 0;                             // S, decoder only
    MLModelDescription features;
    std::filesystem::path weightsPath; // empty for the mel model

    // Reads and checks "<folder>/model.json" (every rule is listed in CompiledModelDescription.cpp).
    static Result<CompiledModelDescription, Error> read(const std::filesystem::path& folder);

    // The features a model of this kind has for these dimensions (S only matters for the decoder).
    static MLModelDescription expectedFeatures(CompiledModelKind kind, const WhisperDimensions& dimensions,
                                               int cacheLength, bool hasAlignmentHeads);
    static const char* kindName(CompiledModelKind kind);
};

} // namespace talvora
