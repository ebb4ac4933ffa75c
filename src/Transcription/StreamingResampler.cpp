#include "Transcription/StreamingResampler.h"

#include <algorithm>
#include <cmath>
#include <speex/speex_resampler.h>

namespace talvora {

struct StreamingResampler::State {
    SpeexResamplerState* speex = nullptr;
    ~State() {
        if (speex) speex_resampler_destroy(speex);
    }
};

StreamingResampler::StreamingResampler(int inputRate, int outputRate, int quality)
    : inputRate_(inputRate), outputRate_(outputRate), state_(std::make_unique<State>()) {
    if (!isPassthrough() && inputRate > 0 && outputRate > 0) {
        int error = 0;
        state_->speex = speex_resampler_init(1, static_cast<spx_uint32_t>(inputRate),
                                             static_cast<spx_uint32_t>(outputRate), quality, &error);
    }
}

StreamingResampler::~StreamingResampler() = default;

bool StreamingResampler::isValid() const { return isPassthrough() || state_->speex != nullptr; }

size_t StreamingResampler::process(std::span<const float> in, std::vector<float>& out) {
    if (in.empty()) return 0;
    if (isPassthrough() || !state_->speex) {
        if (!isPassthrough()) return 0; // invalid rates: no converter
        out.insert(out.end(), in.begin(), in.end());
        return in.size();
    }
    const size_t before = out.size();
    const double ratio = static_cast<double>(outputRate_) / inputRate_;
    size_t consumed = 0;
    while (consumed < in.size()) {
        size_t remaining = in.size() - consumed;
        size_t capacity = static_cast<size_t>(std::ceil(static_cast<double>(remaining) * ratio)) + 32;
        size_t offset = out.size();
        out.resize(offset + capacity);
        spx_uint32_t inLen = static_cast<spx_uint32_t>(remaining);
        spx_uint32_t outLen = static_cast<spx_uint32_t>(capacity);
        speex_resampler_process_float(state_->speex, 0, in.data() + consumed, &inLen, out.data() + offset, &outLen);
        out.resize(offset + outLen);
        consumed += inLen;
        if (inLen == 0 && outLen == 0) break; // cannot make progress
    }
    return out.size() - before;
}

size_t StreamingResampler::process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
    scratchIn_.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) scratchIn_[i] = static_cast<float>(in[i]) / 32768.0f;
    scratchOut_.clear();
    size_t produced = process(std::span<const float>(scratchIn_), scratchOut_);
    out.reserve(out.size() + produced);
    for (float v : scratchOut_) {
        float scaled = std::round(v * 32768.0f);
        out.push_back(static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f)));
    }
    return produced;
}

} // namespace talvora
