#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace talvora {

// A band-limited mono sample-rate converter that keeps its filter state from one buffer to the next,
// so a stream converted buffer by buffer sounds as if converted in one piece. Every input buffer yields
// output at once (about input × ratio frames); nothing is held back for priming: the filter's short
// latency shows as leading output, the way a converter primed with silence behaves. Not thread-safe:
// one caller at a time.
class StreamingResampler {
public:
    StreamingResampler(int inputRate, int outputRate, int quality = 5);
    ~StreamingResampler();
    StreamingResampler(const StreamingResampler&) = delete;
    StreamingResampler& operator=(const StreamingResampler&) = delete;

    int inputRate() const { return inputRate_; }
    int outputRate() const { return outputRate_; }
    bool isPassthrough() const { return inputRate_ == outputRate_; }
    // False when no converter could be made for these rates (then process() produces nothing).
    bool isValid() const;

    // Appends the converted samples to `out`; returns how many were appended.
    size_t process(std::span<const float> in, std::vector<float>& out);
    size_t process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);

private:
    struct State;
    int inputRate_;
    int outputRate_;
    std::unique_ptr<State> state_;
    std::vector<float> scratchIn_;
    std::vector<float> scratchOut_;
};

} // namespace talvora
