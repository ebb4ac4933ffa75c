#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/AudioCapture.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace talvora {

// The audio of a WAV file: linear PCM (8-, 16-, 24- and 32-bit integers, 32- and 64-bit floats,
// plain or extensible format chunk). 8-bit samples come back as 16-bit and 24-bit ones as 32-bit.
struct WavAudio {
    AudioStreamFormat format; // always interleaved
    std::uint64_t frameCount = 0;
    std::vector<std::uint8_t> data; // frameCount × channels × bytesPerSample(format.sampleType)

    // The samples mixed down to one channel, full scale ±1.
    std::vector<float> monoFloatSamples() const;
};

// Where the samples of a WAV file lie and how they are stored, as its chunk headers say.
struct WavLayout {
    std::uint16_t formatTag = 1; // 1 integer PCM, 3 IEEE float
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint64_t dataOffset = 0; // file offset of the first frame
    std::uint64_t frameCount = 0; // whole frames present in the file

    std::uint32_t bytesPerFrame() const { return static_cast<std::uint32_t>(channels) * (bitsPerSample / 8); }
};

// Reads WAV files; damaged or hostile files give an error, never a crash.
class WavFileReader {
public:
    static constexpr const char* kErrorDomain = "WavFileReader";

    // A data chunk whose recorded size runs past the end of the file (a file whose writer never finished)
    // is read up to the last whole frame there. Files above `maxBytes` are refused.
    static Result<WavAudio, Error> read(const std::filesystem::path& path,
                                        std::uint64_t maxBytes = 1ull << 30);
    static Result<WavAudio, Error> parse(const std::vector<std::uint8_t>& bytes);

    // Reads only the chunk headers of a file of any size, for callers that stream the samples.
    static Result<WavLayout, Error> readLayout(const std::filesystem::path& path);
    // Converts `frames` whole frames of stored samples to floats (full scale ±1), one plane per channel.
    static void decodeFrames(const WavLayout& layout, const std::uint8_t* stored, std::uint64_t frames,
                             float* const* planes);
};

} // namespace talvora
