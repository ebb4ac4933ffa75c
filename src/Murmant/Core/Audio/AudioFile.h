#pragma once

#include "Murmant/Core/Audio/AudioPCMBuffer.h"
#include "Murmant/Core/Audio/WavFileReader.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

namespace talvora::murmant {

// An audio file open for reading in blocks, the stand-in for the platform's audio file reader. Reads WAV
// files holding linear PCM (8/16/24/32-bit integers, 32/64-bit floats); samples come out as 32-bit floats
// in separate channel planes (the processing format). Not thread-safe: one reader at a time.
class AudioFile {
public:
    static constexpr const char* kErrorDomain = "AudioFile";
    // Sample rates we read: from telephone-grade audio to the fastest studio rates. Outside them a
    // file is damaged or made up, and converting it to 16 kHz would blow up a small file many times.
    static constexpr std::uint32_t kMinSampleRate = 1'000;
    static constexpr std::uint32_t kMaxSampleRate = 384'000;

    // Fails with the reader's error for a file it cannot open or that is no readable WAV file, and with
    // EINVAL for a sample rate outside kMinSampleRate ... kMaxSampleRate.
    static Result<std::unique_ptr<AudioFile>, Error> open(const std::filesystem::path& path);

    // The stored rate and channel count, and the format reads deliver (the same rate and channels).
    const AudioFormat& fileFormat() const { return format_; }
    const AudioFormat& processingFormat() const { return format_; }
    // Frames in the file.
    std::int64_t length() const { return static_cast<std::int64_t>(layout_.frameCount); }
    std::int64_t framePosition() const { return position_; }
    // Clamped to 0 ... length().
    void setFramePosition(std::int64_t frame);

    // Reads up to `frames` frames from the read position into the start of `buffer` (processing format,
    // enough capacity) and moves the position on; the buffer's frame length says how many were read
    // (0 at the end of the file).
    Result<void, Error> read(AudioPCMBuffer& buffer, std::uint32_t frames);

private:
    AudioFile(std::filesystem::path path, WavLayout layout, std::ifstream stream);

    std::filesystem::path path_;
    WavLayout layout_;
    AudioFormat format_;
    std::ifstream stream_;
    std::int64_t position_ = 0;
    std::vector<std::uint8_t> scratch_;
};

} // namespace talvora::murmant
