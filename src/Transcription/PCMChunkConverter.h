#pragma once

#include "Transcription/StreamingResampler.h"
#include "platform/AudioCapture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talvora {

// What became of one chunk.
struct ChunkConversion {
    enum class Status {
        Converted, // `samples` holds the chunk's audio in the target format
        Empty,     // the chunk held no bytes: nothing to convert, nothing lost
        Pending,   // taken in, but the resampler hands its samples out with the next chunk; nothing lost
        Failed,    // the chunk's audio is lost; `error` says why
    };
    Status status = Status::Empty;
    std::vector<float> samples;
    std::string error;
};

// Audio a converter could not convert, since it was made.
struct ChunkConversionLosses {
    std::uint64_t failedChunks = 0; // chunks that gave Status::Failed
    std::uint64_t lostFrames = 0;   // whole input frames in those chunks
    std::uint64_t ignoredBytes = 0; // trailing bytes that were not a whole sample
    std::string lastError;

    bool any() const { return failedChunks > 0 || ignoredBytes > 0; }
};

// Turns the recorder's live chunks (16-bit mono at 24 kHz) into the models' input (32-bit float mono
// at 16 kHz), one chunk after another through one long-lived resampler, so the signal runs on across
// chunk boundaries. A chunk that cannot be converted is reported (Status::Failed, the losses count and
// an error log line) rather than dropped silently, so a streaming session can tell that its transcript
// misses audio. One caller at a time.
class PCMChunkConverter {
public:
    // The recorder's live chunk layout: 16-bit signed integers, 24 kHz, mono, interleaved.
    static const std::optional<AudioStreamFormat>& recorderFormat();
    // The models' input: 32-bit float, 16 kHz, mono, not interleaved.
    static const std::optional<AudioStreamFormat>& modelFloat16k();

    // No object when a format is absent or the pair is not one this converter handles (16-bit mono in,
    // 32-bit float mono out, each at a positive rate the resampler accepts).
    static std::unique_ptr<PCMChunkConverter> make(const std::optional<AudioStreamFormat>& from,
                                                   const std::optional<AudioStreamFormat>& to);

    const AudioStreamFormat& sourceFormat() const { return sourceFormat_; }
    const AudioStreamFormat& targetFormat() const { return targetFormat_; }

    // Converts one chunk of little-endian 16-bit samples; a trailing odd byte is ignored (and counted).
    ChunkConversion convertChunk(std::span<const std::uint8_t> chunk);
    // The converted samples, or nothing when the chunk gave none (too short, held back or failed).
    std::optional<std::vector<float>> convert(std::span<const std::uint8_t> chunk);
    // The converted samples, empty when there are none.
    std::vector<float> convertToFloats(std::span<const std::uint8_t> chunk);

    const ChunkConversionLosses& losses() const { return losses_; }

private:
    PCMChunkConverter(AudioStreamFormat from, AudioStreamFormat to);
    ChunkConversion failed(std::string error, std::uint64_t frames);

    AudioStreamFormat sourceFormat_;
    AudioStreamFormat targetFormat_;
    // Made on the first conversion and kept for the life of the object, so the filter state carries
    // from one chunk to the next.
    std::unique_ptr<StreamingResampler> converter_;
    std::vector<float> scratch_;
    ChunkConversionLosses losses_;
};

} // namespace talvora
