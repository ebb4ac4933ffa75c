#include "platform/ml/Kernels.h"
#include "platform/ml/RuntimeModel.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace talvora {

namespace {

constexpr int kFftSize = 400;
constexpr int kBins = kFftSize / 2 + 1;
constexpr int kHop = CompiledModelDescription::kHopLength;
constexpr int kSampleRate = 16000;
constexpr double kPi = 3.14159265358979323846;

using Complex = std::complex<float>;

// Mixed-radix complex FFT of size 400 = 4 * 4 * 5 * 5 (decimation in time, recursive).
class Fft400 {
public:
    Fft400() {
        for (int j = 0; j < kFftSize; ++j) {
            twiddles_[j] = Complex(static_cast<float>(std::cos(-2.0 * kPi * j / kFftSize)),
                                   static_cast<float>(std::sin(-2.0 * kPi * j / kFftSize)));
        }
    }
    void transform(const Complex* in, Complex* out) const { step(in, out, kFftSize, 1, 0); }

private:
    static constexpr int kFactors[] = {4, 4, 5, 5};

    void step(const Complex* in, Complex* out, int n, int stride, int level) const {
        if (n == 1) {
            out[0] = in[0];
            return;
        }
        const int p = kFactors[level];
        const int m = n / p;
        for (int r = 0; r < p; ++r) step(in + r * stride, out + r * m, m, stride * p, level + 1);
        const int unit = kFftSize / n; // twiddle index step of this level
        Complex t[5];
        for (int k = 0; k < m; ++k) {
            for (int r = 0; r < p; ++r) t[r] = out[r * m + k] * twiddles_[(r * k * unit) % kFftSize];
            for (int q = 0; q < p; ++q) {
                Complex sum = t[0];
                for (int r = 1; r < p; ++r) sum += t[r] * twiddles_[((r * q) % p) * (kFftSize / p)];
                out[q * m + k] = sum;
            }
        }
    }

    Complex twiddles_[kFftSize];
};

// Mel scale of the Slaney auditory toolbox: linear below 1 kHz, logarithmic above.
double hzToMel(double hz) {
    constexpr double fSp = 200.0 / 3.0;
    constexpr double minLogHz = 1000.0;
    const double minLogMel = minLogHz / fSp;
    const double logStep = std::log(6.4) / 27.0;
    return hz >= minLogHz ? minLogMel + std::log(hz / minLogHz) / logStep : hz / fSp;
}

double melToHz(double mel) {
    constexpr double fSp = 200.0 / 3.0;
    constexpr double minLogHz = 1000.0;
    const double minLogMel = minLogHz / fSp;
    const double logStep = std::log(6.4) / 27.0;
    return mel >= minLogMel ? minLogHz * std::exp(logStep * (mel - minLogMel)) : fSp * mel;
}

class MelSpectrogramModel final : public RuntimeModel {
public:
    MelSpectrogramModel(CompiledModelDescription description, const MLModelConfiguration& configuration)
        : RuntimeModel(std::move(description), configuration) {
        const int mels = description_.dimensions.nMels;
        frames_ = 2 * description_.dimensions.nAudioCtx;
        samples_ = frames_ * kHop;
        for (int n = 0; n < kFftSize; ++n)
            window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * n / kFftSize));
        // Triangular filters between mel-spaced edges from 0 Hz to 8 kHz, each scaled to unit area
        // ("slaney" normalisation), on the FFT bin frequencies.
        std::vector<double> edges(static_cast<size_t>(mels) + 2);
        const double top = hzToMel(8000.0);
        for (int i = 0; i < mels + 2; ++i) edges[i] = melToHz(top * i / (mels + 1));
        filters_.assign(static_cast<size_t>(mels) * kBins, 0.0f);
        ranges_.assign(static_cast<size_t>(mels), {kBins, 0});
        for (int m = 0; m < mels; ++m) {
            const double lowWidth = edges[m + 1] - edges[m];
            const double highWidth = edges[m + 2] - edges[m + 1];
            const double norm = 2.0 / (edges[m + 2] - edges[m]);
            for (int k = 0; k < kBins; ++k) {
                const double frequency = static_cast<double>(k) * kSampleRate / kFftSize;
                const double lower = (frequency - edges[m]) / lowWidth;
                const double upper = (edges[m + 2] - frequency) / highWidth;
                const double weight = std::max(0.0, std::min(lower, upper)) * norm;
                const float stored = static_cast<float>(weight);
                filters_[static_cast<size_t>(m) * kBins + k] = stored;
                if (stored != 0.0f) {
                    ranges_[m].first = std::min(ranges_[m].first, k);
                    ranges_[m].second = std::max(ranges_[m].second, k + 1);
                }
            }
            if (ranges_[m].first > ranges_[m].second) ranges_[m] = {0, 0};
        }
    }

    Result<std::shared_ptr<MLFeatureProvider>, Error> prediction(const MLFeatureProvider& features,
                                                                 std::stop_token stop) override {
        using T = MLMultiArrayDataType;
        auto audioValue = input(features, "audio", {T::Float32, T::Float16, T::Double});
        if (!audioValue) return fail(audioValue.error());
        if (stop.stop_requested()) return fail(Error::cancelled());
        const MLMultiArray& audioArray = **audioValue;
        const int mels = description_.dimensions.nMels;

        auto output = MLMultiArray::make({1, mels, 1, frames_}, T::Float16);
        if (!output) return fail(output.error());
        auto lease = scratch_.acquire([&] {
            auto s = std::make_unique<Scratch>();
            s->logMel.resize(static_cast<size_t>(mels) * frames_);
            s->taskMax.resize(1024);
            return s;
        });

        const float* audio = nullptr;
        if (audioArray.dataType() == T::Float32) {
            audio = audioArray.pointer<float>();
        } else {
            lease->converted.resize(static_cast<size_t>(samples_));
            audioArray.copyToFloats(lease->converted.data());
            audio = lease->converted.data();
        }

        // Frames are transformed two at a time: one as the real, the other as the imaginary part.
        const int pairs = (frames_ + 1) / 2;
        const int tasks = std::min(1024, std::max(1, std::min(pairs, threads_ * 4)));
        float* logMel = lease->logMel.data();
        float* taskMax = lease->taskMax.data();
        pool_->parallelFor(tasks, [&](int task, int) {
            const int first = pairs * task / tasks;
            const int last = pairs * (task + 1) / tasks;
            float localMax = -INFINITY;
            Complex in[kFftSize], out[kFftSize];
            float power[2][kBins];
            for (int pair = first; pair < last; ++pair) {
                const int f0 = 2 * pair;
                const bool second = f0 + 1 < frames_;
                for (int n = 0; n < kFftSize; ++n) {
                    const float a = sample(audio, f0 * kHop + n - kFftSize / 2) * window_[n];
                    const float b =
                        second ? sample(audio, (f0 + 1) * kHop + n - kFftSize / 2) * window_[n] : 0.0f;
                    in[n] = Complex(a, b);
                }
                fft_.transform(in, out);
                for (int k = 0; k < kBins; ++k) {
                    const Complex z = out[k];
                    const Complex zc = std::conj(out[(kFftSize - k) % kFftSize]);
                    const Complex x0 = 0.5f * (z + zc);
                    const Complex x1 = Complex(0.0f, -0.5f) * (z - zc);
                    power[0][k] = std::norm(x0);
                    power[1][k] = std::norm(x1);
                }
                for (int which = 0; which < (second ? 2 : 1); ++which) {
                    const int frame = f0 + which;
                    for (int m = 0; m < mels; ++m) {
                        const auto [begin, end] = ranges_[m];
                        const float* filter = filters_.data() + static_cast<size_t>(m) * kBins;
                        float energy = 0.0f;
                        for (int k = begin; k < end; ++k) energy += filter[k] * power[which][k];
                        const float value = std::log10(std::max(energy, 1e-10f));
                        logMel[static_cast<size_t>(m) * frames_ + frame] = value;
                        localMax = std::max(localMax, value);
                    }
                }
            }
            taskMax[task] = localMax;
        });
        if (stop.stop_requested()) return fail(Error::cancelled());
        const float floor = *std::max_element(taskMax, taskMax + tasks) - 8.0f;
        std::uint16_t* result = (*output)->mutablePointer<std::uint16_t>();
        const auto& k = kernels::active();
        pool_->parallelFor(mels, [&](int m, int) {
            float* row = logMel + static_cast<size_t>(m) * frames_;
            for (int f = 0; f < frames_; ++f) row[f] = (std::max(row[f], floor) + 4.0f) * 0.25f;
            k.floatToHalf(row, result + static_cast<size_t>(m) * frames_, static_cast<size_t>(frames_));
        });
        return std::shared_ptr<MLFeatureProvider>(std::make_shared<MLDictionaryFeatureProvider>(
            std::map<std::string, MLFeatureValue>{{"melspectrogram_features", std::move(*output)}}));
    }

private:
    struct Scratch {
        std::vector<float> logMel;
        std::vector<float> taskMax;
        std::vector<float> converted;
    };

    // The audio with reflect padding at both ends (the frame centres sit on multiples of the hop).
    float sample(const float* audio, int index) const {
        if (index < 0) index = -index;
        if (index >= samples_) index = 2 * (samples_ - 1) - index;
        return audio[index];
    }

    int frames_ = 0;
    int samples_ = 0;
    float window_[kFftSize];
    Fft400 fft_;
    std::vector<float> filters_;
    std::vector<std::pair<int, int>> ranges_;
    ScratchPool<Scratch> scratch_;
};

} // namespace

Result<std::shared_ptr<MLModel>, Error> makeMelSpectrogramModel(CompiledModelDescription description,
                                                                const MLModelConfiguration& configuration) {
    return std::shared_ptr<MLModel>(
        std::make_shared<MelSpectrogramModel>(std::move(description), configuration));
}

} // namespace talvora
