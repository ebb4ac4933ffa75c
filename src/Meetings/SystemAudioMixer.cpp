#include "Meetings/SystemAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace talvora {

namespace {

template <class T> float sampleAt(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<float>(v) / 32768.0f;
    if constexpr (std::is_same_v<T, std::int32_t>)
        return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    if constexpr (std::is_floating_point_v<T>) {
        // A damaged float (not a number, infinite) would spoil the whole mix.
        const auto f = static_cast<float>(v);
        return std::isfinite(f) ? f : 0.0f;
    }
}

// Averages the channels of `frames` frames into `out`.
template <class T>
void mixDown(const AudioStreamFormat& format, const std::uint8_t* data, std::size_t frames,
             std::vector<float>& out) {
    const std::size_t channels = format.channelCount;
    const float scale = 1.0f / static_cast<float>(channels);
    out.resize(frames);
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) out[i] = sampleAt<T>(data + i * sizeof(T));
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            // Interleaved: frame after frame; otherwise one block per channel.
            const std::size_t index = format.interleaved ? i * channels + c : c * frames + i;
            sum += sampleAt<T>(data + index * sizeof(T));
        }
        out[i] = sum * scale;
    }
}

} // namespace

SystemAudioMixer::SystemAudioMixer(Output output, std::size_t capacityFrames)
    : output_(std::move(output)), ring_(std::max<std::size_t>(capacityFrames, 1), 0.0f) {}

bool SystemAudioMixer::convert(Stream& stream, const AudioSampleBuffer& buffer) {
    converted_.clear();
    if (!buffer.format) return false;
    const AudioStreamFormat& format = *buffer.format;
    const std::uint32_t sampleBytes = bytesPerSample(format.sampleType);
    const long rate = std::lround(format.sampleRate);
    if (sampleBytes == 0 || format.channelCount == 0 || rate <= 0) return false;
    // Never read past the bytes the buffer holds, whatever its frame count says.
    const std::size_t frameBytes = std::size_t{sampleBytes} * format.channelCount;
    const std::size_t frames = std::min<std::size_t>(buffer.frameCount, buffer.data.size() / frameBytes);
    if (frames == 0) return true;

    switch (format.sampleType) {
    case AudioSampleType::Float32: mixDown<float>(format, buffer.data.data(), frames, mono_); break;
    case AudioSampleType::Float64: mixDown<double>(format, buffer.data.data(), frames, mono_); break;
    case AudioSampleType::Int16: mixDown<std::int16_t>(format, buffer.data.data(), frames, mono_); break;
    case AudioSampleType::Int32: mixDown<std::int32_t>(format, buffer.data.data(), frames, mono_); break;
    case AudioSampleType::Other: return false;
    }

    if (rate == kSampleRate) {
        converted_.assign(mono_.begin(), mono_.end());
        return true;
    }
    if (!stream.resampler || stream.inputRate != rate) {
        stream.resampler = std::make_unique<StreamingResampler>(static_cast<int>(rate), kSampleRate);
        stream.inputRate = static_cast<int>(rate);
    }
    if (!stream.resampler->isValid()) return false;
    stream.resampler->process(std::span<const float>(mono_.data(), frames), converted_);
    return true;
}

SystemAudioMixer::AddOutcome SystemAudioMixer::add(std::uint32_t id, const AudioSampleBuffer& buffer,
                                                   std::int64_t frame, Timing timing) {
    Stream& stream = streams_[id];
    if (!convert(stream, buffer)) return AddOutcome::Unsupported;
    const auto count = static_cast<std::int64_t>(converted_.size());
    if (count == 0) return AddOutcome::Empty;

    const bool strayed = timing == Timing::heard
                             ? std::abs(stream.next - frame) > kHeardSlackFrames
                             : stream.next < frame - kResyncFrames || stream.next > frame + kMaxAheadFrames;
    if (!stream.placed || strayed) {
        stream.next = frame;
        stream.placed = true;
    }
    const std::int64_t start = stream.next;
    stream.next += count;

    const std::int64_t skip = std::max<std::int64_t>(0, mixed_ - start);
    if (skip >= count) return AddOutcome::Late;
    accumulate(start + skip, std::span<const float>(converted_).subspan(static_cast<std::size_t>(skip)));
    return AddOutcome::Placed;
}

void SystemAudioMixer::accumulate(std::int64_t start, std::span<const float> samples) {
    const auto capacity = static_cast<std::int64_t>(ring_.size());
    const std::int64_t end = start + static_cast<std::int64_t>(samples.size());
    // Room for the whole buffer: the oldest frames go out first.
    if (end - mixed_ > capacity) mixUntil(end - capacity);
    // A buffer longer than the ring keeps only its newest part.
    std::size_t offset = 0;
    if (start < mixed_) {
        offset = static_cast<std::size_t>(mixed_ - start);
        start = mixed_;
    }
    for (std::size_t i = offset; i < samples.size();) {
        const auto position =
            static_cast<std::size_t>((start + static_cast<std::int64_t>(i - offset)) % capacity);
        const std::size_t run = std::min(samples.size() - i, ring_.size() - position);
        float* target = ring_.data() + position;
        const float* source = samples.data() + i;
        for (std::size_t k = 0; k < run; ++k) target[k] += source[k];
        i += run;
    }
}

void SystemAudioMixer::removeStream(std::uint32_t id) { streams_.erase(id); }

void SystemAudioMixer::mixUntil(std::int64_t frame) {
    const auto capacity = static_cast<std::int64_t>(ring_.size());
    while (mixed_ < frame) {
        const auto position = static_cast<std::size_t>(mixed_ % capacity);
        const auto run = static_cast<std::size_t>(
            std::min<std::int64_t>(frame - mixed_, capacity - static_cast<std::int64_t>(position)));
        std::span<float> part(ring_.data() + position, run);
        if (output_) output_(part);
        std::fill(part.begin(), part.end(), 0.0f);
        mixed_ += static_cast<std::int64_t>(run);
    }
}

} // namespace talvora
