#include "Murmant/Core/TokenSampler.h"

#include "KeldrinCore/Logging.h"
#include "KeldrinCore/MLMultiArrayUtilities.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace talvora::murmant {

UniformRandomSource seededUniformRandomSource(std::uint64_t seed) {
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

namespace {

double systemUniform() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

} // namespace

GreedyTokenSampler::GreedyTokenSampler(float temperature_, int eotToken_, DecodingOptions options,
                                       UniformRandomSource random)
    : temperature(temperature_), eotToken(eotToken_), decodingOptions(std::move(options)),
      random_(random ? std::move(random) : UniformRandomSource(systemUniform)) {}

GreedyTokenSampler::Sample GreedyTokenSampler::sample(const std::vector<float>& logits) {
    const size_t count = logits.size();
    // Scaled logits (the temperature divides them when it is not zero).
    std::vector<double> scaled(count);
    double maximum = -INFINITY;
    size_t argmax = 0;
    for (size_t i = 0; i < count; ++i) {
        double x = temperature != 0.0f ? static_cast<double>(logits[i]) / static_cast<double>(temperature)
                                       : static_cast<double>(logits[i]);
        scaled[i] = x;
        if (x > maximum) {
            maximum = x;
            argmax = i;
        }
    }
    if (count == 0 || !std::isfinite(maximum)) {
        keldrin::Logging::error("Sampling error: no finite logits");
        return {eotToken, -std::numeric_limits<float>::infinity()};
    }
    double sum = 0;
    for (double x : scaled) sum += std::isnan(x) ? 0.0 : std::exp(x - maximum);
    const double logNormalizer = maximum + std::log(sum);
    auto logProbability = [&](size_t i) { return static_cast<float>(scaled[i] - logNormalizer); };

    if (temperature == 0.0f) return {static_cast<int>(argmax), logProbability(argmax)};

    // Top K by probability, most probable first (a negative temperature ranks by scaled logits too).
    const size_t k = std::clamp<size_t>(static_cast<size_t>(std::max(decodingOptions.topK, 1)), 1, count);
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                      [&](size_t a, size_t b) { return scaled[a] > scaled[b]; });
    std::vector<double> probabilities(k);
    double topSum = 0;
    for (size_t i = 0; i < k; ++i) {
        probabilities[i] = std::exp(static_cast<double>(logProbability(order[i])));
        topSum += probabilities[i];
    }
    const double threshold = random_() * topSum;
    size_t position = 0;
    double running = 0;
    for (size_t i = 0; i < k; ++i) {
        running += probabilities[i];
        if (running > threshold) {
            position = i;
            break;
        }
    }
    return {static_cast<int>(order[position]), logProbability(order[position])};
}

SamplingResult GreedyTokenSampler::update(const std::vector<int>& tokens, const MLMultiArray& logits,
                                          const std::vector<float>& logProbs) {
    Sample next = sample(keldrin::toFloatVector(logits));
    SamplingResult result{tokens, logProbs, next.token == eotToken};
    result.tokens.push_back(next.token);
    result.logProbs.push_back(next.logProb);
    return result;
}

SamplingResult GreedyTokenSampler::finalize(const std::vector<int>& tokens,
                                            const std::vector<float>& logProbs) {
    SamplingResult result{tokens, logProbs, true};
    if (tokens.empty() || tokens.back() != eotToken) {
        result.tokens.push_back(eotToken);
        result.logProbs.push_back(0.0f);
    }
    return result;
}

} // namespace talvora::murmant
