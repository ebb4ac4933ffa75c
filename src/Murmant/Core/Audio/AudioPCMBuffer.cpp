#include "Murmant/Core/Audio/AudioPCMBuffer.h"

#include "KeldrinCore/Logging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvora::murmant {

using keldrin::Logging;

bool AudioFormat::isValid() const {
    return std::isfinite(sampleRate) && sampleRate > 0 && sampleRate <= kMaxSampleRate && channelCount >= 1 &&
           channelCount <= kMaxChannels;
}

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
    if (!format.isValid()) return nullptr;
    if (static_cast<std::uint64_t>(frameCapacity) * format.channelCount > kMaxSamples) return nullptr;
    return std::shared_ptr<AudioPCMBuffer>(new AudioPCMBuffer(format, frameCapacity));
}

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(format), frameCapacity_(frameCapacity),
      samples_(static_cast<size_t>(frameCapacity) * format.channelCount, 0.0f) {}

void AudioPCMBuffer::setFrameLength(std::uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

bool AudioPCMBuffer::appendContents(const AudioPCMBuffer& source, std::int64_t startingFrame,
                                    std::uint32_t frameCount) {
    if (!(format_ == source.format_)) {
        Logging::debug("Format mismatch");
        return false;
    }
    if (startingFrame < 0 || startingFrame + static_cast<std::int64_t>(frameCount) >
                                 static_cast<std::int64_t>(source.frameLength_)) {
        Logging::error("Insufficient audio in buffer");
        return false;
    }
    if (static_cast<std::uint64_t>(frameLength_) + frameCount > frameCapacity_) {
        Logging::debug("Insufficient space in buffer, reducing frame count to fit");
        frameCount = frameCapacity_ - frameLength_;
    }
    for (std::uint32_t channel = 0; channel < format_.channelCount; ++channel) {
        std::memcpy(channelData(channel) + frameLength_,
                    source.channelData(channel) + static_cast<size_t>(startingFrame),
                    static_cast<size_t>(frameCount) * sizeof(float));
    }
    frameLength_ += frameCount;
    return true;
}

bool AudioPCMBuffer::appendContents(const AudioPCMBuffer& source) {
    return appendContents(source, 0, source.frameLength_);
}

} // namespace talvora::murmant
