#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace talvora {

// Reading a recording as the Whisper (and Parakeet) models take it.
struct WhisperAudio {
    // Buffers count frames in 32 bits: longer recordings are refused rather than cut.
    static constexpr std::uint64_t kMaxFrames = 0xFFFF'FFFFull;

    // The file's audio as 16 kHz mono 32-bit float samples (several channels are mixed). The file
    // reader's errors pass through; audio that cannot be buffered or converted is
    // TranscriptionEngineError::engineUnavailable(whisper).
    static Result<std::vector<float>, Error> samples(const std::filesystem::path& file);
};

struct WhisperAudioError {
    static constexpr const char* kDomain = "WhisperAudio";
    static Error tooLong() { return Error(kDomain, 1, "The recording is too long to transcribe."); }
};

} // namespace talvora
