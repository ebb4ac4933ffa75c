#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace talvora::murmant {

// The layout of the engine's audio buffers: 32-bit float samples, one block per channel
// (non-interleaved), at a sample rate.
struct AudioFormat {
    static constexpr double kMaxSampleRate = 1'000'000;
    static constexpr std::uint32_t kMaxChannels = 64;

    double sampleRate = 0;
    std::uint32_t channelCount = 0;

    // A usable format: a rate above 0 and up to 1 MHz, 1 ... 64 channels. (A file claiming more is damaged or
    // hostile; its conversion filter alone would be enormous.)
    bool isValid() const;
    bool operator==(const AudioFormat&) const = default;
};

// A buffer of audio in an AudioFormat: room for frameCapacity frames, of which the first frameLength
// hold audio. The stand-in for the platform's PCM buffer.
class AudioPCMBuffer {
public:
    // Largest buffer we make: 2^31 samples over all channels (8 GiB of floats is never a sane request).
    static constexpr std::uint64_t kMaxSamples = 1ull << 31;

    // Nothing for an invalid format or a capacity beyond kMaxSamples.
    static std::shared_ptr<AudioPCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return frameCapacity_; }
    std::uint32_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    float* channelData(std::uint32_t channel) { return samples_.data() + channelOffset(channel); }
    const float* channelData(std::uint32_t channel) const { return samples_.data() + channelOffset(channel); }

    // Appends `frameCount` frames of `source`, starting at its frame `startingFrame`, after this buffer's
    // frames. False (nothing changes) when the formats differ or the source has too few frames; a copy
    // that would overfill this buffer is shortened to fit. Every channel is copied.
    bool appendContents(const AudioPCMBuffer& source, std::int64_t startingFrame, std::uint32_t frameCount);
    // All frames of `source`.
    bool appendContents(const AudioPCMBuffer& source);

private:
    AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity);
    size_t channelOffset(std::uint32_t channel) const {
        return static_cast<size_t>(channel) * static_cast<size_t>(frameCapacity_);
    }

    AudioFormat format_;
    std::uint32_t frameCapacity_ = 0;
    std::uint32_t frameLength_ = 0;
    std::vector<float> samples_;
};

} // namespace talvora::murmant
