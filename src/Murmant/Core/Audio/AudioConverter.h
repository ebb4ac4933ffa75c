#pragma once

#include "Murmant/Core/Audio/AudioPCMBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace talvora::murmant {

// Converts a stream of audio from one AudioFormat to another: channels first (several to one: their
// mean; one to several: copies; otherwise channel by channel, missing ones silent), then the sample rate
// with a band-limited (Kaiser-windowed sinc) filter. The filter state carries from one call to the next,
// so a stream converted buffer by buffer equals the stream converted in one piece. Output sample n lies
// at input time n × inputRate / outputRate (no added delay); the samples whose filter reaches past the
// input received so far are held back until more arrives or flush() ends the stream. A stream of N input
// frames gives floor(N × outputRate / inputRate) output frames in total. Not thread-safe.
class AudioConverter {
public:
    // Nothing for an invalid format.
    static std::unique_ptr<AudioConverter> make(const AudioFormat& input, const AudioFormat& output);
    ~AudioConverter();

    const AudioFormat& inputFormat() const { return input_; }
    const AudioFormat& outputFormat() const { return output_; }

    // Converts the buffer's frames (its format must be the input format; another format is ignored) and
    // appends the output frames now complete to `planes` (one vector per output channel).
    void process(const AudioPCMBuffer& buffer, std::vector<std::vector<float>>& planes);
    // Same, from separate channel planes of `frames` frames each.
    void process(const std::vector<const float*>& channels, std::size_t frames,
                 std::vector<std::vector<float>>& planes);
    // Ends the stream: appends the held-back frames, the input taken as silent beyond its end. The
    // converter then starts a new stream.
    void flush(std::vector<std::vector<float>>& planes);

private:
    struct Resampler;
    AudioConverter(const AudioFormat& input, const AudioFormat& output);

    AudioFormat input_;
    AudioFormat output_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<std::vector<float>> mixed_;
};

} // namespace talvora::murmant
