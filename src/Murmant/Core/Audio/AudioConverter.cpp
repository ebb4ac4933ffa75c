#include "Murmant/Core/Audio/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace talvora::murmant {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Pass band up to 94% of the lower Nyquist frequency; 16 zero crossings each side; Kaiser beta 8.
constexpr double kCutoff = 0.94;
constexpr double kZeroCrossings = 16.0;
constexpr double kBeta = 8.0;
// Largest interpolation factor (output rate / gcd) for which one filter row per phase is precomputed.
constexpr std::int64_t kMaxPhases = 4096;

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 64; ++k) {
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

bool isWhole(double value) { return std::fabs(value - std::round(value)) < 1e-9 && value >= 1.0; }

} // namespace

struct AudioConverter::Resampler {
    double inRate = 0;
    double outRate = 0;
    double fc = 1;         // cut-off in cycles per input sample × 2 (1 = input Nyquist)
    double halfWidth = 16; // in input samples
    double i0Beta = 1;
    int K = 16; // taps on each side of the output's position
    bool rational = false;
    std::int64_t L = 1, M = 1; // output / input = L / M when rational
    std::vector<float> table;  // rational: L rows of 2K coefficients
    std::vector<float> fine;   // otherwise: the kernel over [0, halfWidth] at kFineSteps points per sample
    static constexpr int kFineSteps = 512;
    std::vector<std::vector<float>> history;
    std::int64_t historyStart = 0; // absolute input index of history[c][0]
    std::int64_t inputCount = 0;
    std::int64_t nextOutput = 0;

    Resampler(double inputRate, double outputRate, std::uint32_t channels)
        : inRate(inputRate), outRate(outputRate) {
        fc = kCutoff * std::min(1.0, outputRate / inputRate);
        halfWidth = kZeroCrossings / fc;
        K = static_cast<int>(std::ceil(halfWidth));
        i0Beta = besselI0(kBeta);
        if (isWhole(inputRate) && isWhole(outputRate)) {
            const auto in = static_cast<std::int64_t>(std::llround(inputRate));
            const auto out = static_cast<std::int64_t>(std::llround(outputRate));
            const std::int64_t g = std::gcd(in, out);
            if (out / g <= kMaxPhases) {
                rational = true;
                L = out / g;
                M = in / g;
                table.assign(static_cast<size_t>(L * 2 * K), 0.0f);
                for (std::int64_t p = 0; p < L; ++p) {
                    double sum = 0;
                    float* row = &table[static_cast<size_t>(p * 2 * K)];
                    for (int j = 0; j < 2 * K; ++j) {
                        const double x = static_cast<double>(p) / static_cast<double>(L) + (K - 1 - j);
                        row[j] = static_cast<float>(kernel(x));
                        sum += row[j];
                    }
                    // Unit gain at DC for every phase.
                    if (sum != 0)
                        for (int j = 0; j < 2 * K; ++j) row[j] = static_cast<float>(row[j] / sum);
                }
            }
        }
        if (!rational) {
            const int points = static_cast<int>(std::ceil(halfWidth * kFineSteps)) + 2;
            fine.resize(static_cast<size_t>(points));
            for (int i = 0; i < points; ++i)
                fine[static_cast<size_t>(i)] =
                    static_cast<float>(kernel(static_cast<double>(i) / kFineSteps));
        }
        history.assign(channels, {});
        reset();
    }

    // The kernel from the table, linearly interpolated.
    double tabulated(double x) const {
        const double at = std::fabs(x) * kFineSteps;
        const auto i = static_cast<size_t>(at);
        if (i + 1 >= fine.size()) return 0.0;
        const double t = at - static_cast<double>(i);
        return fine[i] + t * (fine[i + 1] - fine[i]);
    }

    double kernel(double x) const {
        const double r = x / halfWidth;
        if (std::fabs(r) >= 1.0) return 0.0;
        const double y = fc * x;
        const double sinc = std::fabs(y) < 1e-12 ? 1.0 : std::sin(kPi * y) / (kPi * y);
        return fc * sinc * besselI0(kBeta * std::sqrt(1.0 - r * r)) / i0Beta;
    }

    void reset() {
        // K silent frames before the stream's start let the first outputs use the same code path.
        for (auto& channel : history) channel.assign(static_cast<size_t>(K), 0.0f);
        historyStart = -K;
        inputCount = 0;
        nextOutput = 0;
    }

    // The input index just before output n's position and the fractional part beyond it.
    void position(std::int64_t n, std::int64_t& q, std::int64_t& phase, double& frac) const {
        if (rational) {
            q = (n * M) / L;
            phase = (n * M) % L;
            frac = 0;
        } else {
            const double t = static_cast<double>(n) * inRate / outRate;
            q = static_cast<std::int64_t>(std::floor(t));
            phase = 0;
            frac = t - static_cast<double>(q);
        }
    }

    std::int64_t totalOutputs() const {
        if (rational) return (inputCount * L) / M;
        return static_cast<std::int64_t>(std::floor(static_cast<double>(inputCount) * outRate / inRate));
    }

    void append(const std::vector<const float*>& channels, std::size_t frames) {
        for (size_t c = 0; c < history.size(); ++c)
            history[c].insert(history[c].end(), channels[c], channels[c] + frames);
        inputCount += static_cast<std::int64_t>(frames);
    }

    // Produces outputs up to (not including) `limit`, or while their filter lies inside the input.
    void produce(std::vector<std::vector<float>>& planes, bool flushing) {
        const std::int64_t limit = totalOutputs();
        std::vector<float> coefficients(static_cast<size_t>(2 * K));
        while (nextOutput < limit) {
            std::int64_t q, phase;
            double frac;
            position(nextOutput, q, phase, frac);
            if (!flushing && q + K >= inputCount) break;
            const float* row;
            if (rational) {
                row = &table[static_cast<size_t>(phase * 2 * K)];
            } else {
                double sum = 0;
                for (int j = 0; j < 2 * K; ++j) {
                    coefficients[static_cast<size_t>(j)] = static_cast<float>(tabulated(frac + (K - 1 - j)));
                    sum += coefficients[static_cast<size_t>(j)];
                }
                if (sum != 0)
                    for (auto& value : coefficients) value = static_cast<float>(value / sum);
                row = coefficients.data();
            }
            const std::int64_t first = q - K + 1 - historyStart;
            for (size_t c = 0; c < history.size(); ++c) {
                const std::vector<float>& samples = history[c];
                float acc = 0;
                for (int j = 0; j < 2 * K; ++j) {
                    const std::int64_t index = first + j;
                    if (index < static_cast<std::int64_t>(samples.size()))
                        acc += row[j] * samples[static_cast<size_t>(index)];
                }
                planes[c].push_back(acc);
            }
            ++nextOutput;
        }
        // Drop what no later output needs.
        std::int64_t q, phase;
        double frac;
        position(nextOutput, q, phase, frac);
        const std::int64_t keepFrom = std::min<std::int64_t>(q - K + 1, inputCount) - historyStart;
        if (keepFrom > 0) {
            for (auto& channel : history) {
                const auto drop = std::min<std::int64_t>(keepFrom, static_cast<std::int64_t>(channel.size()));
                channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(drop));
            }
            historyStart += keepFrom;
        }
    }
};

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& input, const AudioFormat& output) {
    if (!input.isValid() || !output.isValid()) return nullptr;
    return std::unique_ptr<AudioConverter>(new AudioConverter(input, output));
}

AudioConverter::AudioConverter(const AudioFormat& input, const AudioFormat& output)
    : input_(input), output_(output) {
    if (input.sampleRate != output.sampleRate)
        resampler_ = std::make_unique<Resampler>(input.sampleRate, output.sampleRate, output.channelCount);
}

AudioConverter::~AudioConverter() = default;

void AudioConverter::process(const AudioPCMBuffer& buffer, std::vector<std::vector<float>>& planes) {
    if (!(buffer.format() == input_)) return;
    std::vector<const float*> channels;
    for (std::uint32_t c = 0; c < input_.channelCount; ++c) channels.push_back(buffer.channelData(c));
    process(channels, buffer.frameLength(), planes);
}

void AudioConverter::process(const std::vector<const float*>& channels, std::size_t frames,
                             std::vector<std::vector<float>>& planes) {
    if (channels.size() != input_.channelCount) return;
    planes.resize(output_.channelCount);
    // Channel mapping first, so the rate conversion works on the output's channels only.
    const std::uint32_t inCount = input_.channelCount, outCount = output_.channelCount;
    std::vector<const float*> mapped(outCount, nullptr);
    if (inCount == outCount) {
        mapped = channels;
    } else {
        mixed_.assign(outCount, std::vector<float>(frames, 0.0f));
        if (outCount == 1) {
            for (std::uint32_t c = 0; c < inCount; ++c)
                for (size_t f = 0; f < frames; ++f) mixed_[0][f] += channels[c][f];
            for (float& value : mixed_[0]) value /= static_cast<float>(inCount);
        } else {
            for (std::uint32_t c = 0; c < outCount; ++c) {
                const float* source = inCount == 1 ? channels[0] : (c < inCount ? channels[c] : nullptr);
                if (source) std::copy(source, source + frames, mixed_[c].begin());
            }
        }
        for (std::uint32_t c = 0; c < outCount; ++c) mapped[c] = mixed_[c].data();
    }
    if (!resampler_) {
        for (std::uint32_t c = 0; c < outCount; ++c)
            planes[c].insert(planes[c].end(), mapped[c], mapped[c] + frames);
        return;
    }
    resampler_->append(mapped, frames);
    resampler_->produce(planes, false);
}

void AudioConverter::flush(std::vector<std::vector<float>>& planes) {
    planes.resize(output_.channelCount);
    if (!resampler_) return;
    resampler_->produce(planes, true);
    resampler_->reset();
}

} // namespace talvora::murmant
