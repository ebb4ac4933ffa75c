#pragma once

// Whisper checkpoint folders as the public model hub publishes them, with random weights, for tests that
// convert, download or serve them.

#include "platform/ml/WhisperModelWriter.h"
#include "support/TokenizerFixtures.h"

#include <cstdint>
#include <filesystem>

namespace talvora::testing {

// A small English-only model: the real audio window (1500 encoder frames) and the vocabulary of the test
// tokenizer (51864 tokens, as in the ".en" checkpoints), one 64-wide layer on each side.
inline WhisperDimensions smallStandardDimensions() {
    return WhisperDimensions{80, 1500, 64, 2, 1, 51864, 448, 64, 2, 1};
}

// Writes config.json, generation_config.json, preprocessor_config.json, model.safetensors (hub names,
// F32 unless `dtype` says otherwise; the values of WhisperModelWriter::randomParameters(dims, seed)),
// tokenizer.json and tokenizer_config.json (the English vocabulary from tests/data/gpt2-bpe).
inline Result<void, Error>
writeStandardCheckpoint(const std::filesystem::path& folder, const WhisperDimensions& dims,
                        std::uint64_t seed, SafeTensorsFile::DType dtype = SafeTensorsFile::DType::F32) {
    WhisperModelWriter::StandardCheckpointOptions options;
    options.dimensions = dims;
    options.seed = seed;
    options.dtype = dtype;
    options.alignmentHeads = {{dims.nTextLayer - 1, 0}};
    if (auto ok = WhisperModelWriter::writeStandardCheckpoint(folder, options); !ok) return ok;
    if (!writeWhisperEnglishTokenizer(folder))
        return fail(
            Error("TestFixture", 1, "The GPT-2 vocabulary is missing from " + gpt2DataFolder().string()));
    return {};
}

} // namespace talvora::testing
