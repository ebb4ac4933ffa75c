#pragma once

#include "Murmant/Core/Audio/VoiceActivityDetector.h"
#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/TranscriptionOutcome.h"
#include "Murmant/Core/TranscriptionResult.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace talvora::murmant {

// Cuts long audio into chunks that can be transcribed independently.
class AudioChunking {
public:
    virtual ~AudioChunking() = default;
    virtual Result<std::vector<AudioChunk>, Error>
    chunkAll(const std::vector<float>& audioArray, int maxChunkLength,
             const std::optional<DecodingOptions>& decodeOptions, std::stop_token stop = {}) = 0;

    // Moves each successful chunk's results onto the whole recording's timeline (seekTime, segment and
    // word times, segment seeks) and returns them flat, in chunk order; the results are changed in place.
    // An outcome without a chunk, and a failed outcome, contribute nothing (a failure is logged as an
    // error): callers that must not lose audio check the outcomes first.
    static TranscriptionResults
    updateSeekOffsetsForResults(const std::vector<TranscriptionOutcome>& chunkedResults,
                                const std::vector<AudioChunk>& audioChunks);
};

// Cuts at the middle of the longest pause in the second half of each window-long stretch.
class VADAudioChunker : public AudioChunking {
public:
    // Without a detector the default energy detector (16 kHz, 0.1 s frames, threshold 0.02) is used.
    explicit VADAudioChunker(int windowPadding = 16000,
                             std::shared_ptr<const VoiceActivityDetector> vad = nullptr);

    int windowPadding() const { return windowPadding_; }
    const std::shared_ptr<const VoiceActivityDetector>& vad() const { return vad_; }

    // Audio no longer than maxChunkLength is one chunk at offset 0. Otherwise each clip of the options is
    // cut into consecutive chunks of at most maxChunkLength samples; a chunk that would start outside the
    // audio fails the call with audioProcessingFailed "startIndex is outside the buffer size", a clip that
    // ends beyond the audio is cut at its end, and a clip's tail of windowPadding samples or less is not
    // made a chunk. A stop request gives the cancellation error.
    Result<std::vector<AudioChunk>, Error> chunkAll(const std::vector<float>& audioArray, int maxChunkLength,
                                                    const std::optional<DecodingOptions>& decodeOptions,
                                                    std::stop_token stop = {}) override;

private:
    int windowPadding_;
    std::shared_ptr<const VoiceActivityDetector> vad_;
};

} // namespace talvora::murmant
