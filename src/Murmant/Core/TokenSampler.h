#pragma once

#include "Murmant/Core/DecodingOptions.h"

#include "platform/ml/MLMultiArray.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace talvora::murmant {

struct SamplingResult {
    std::vector<int> tokens;
    std::vector<float> logProbs;
    bool completed = false;
};

// Picks the next token of a sequence and closes the sequence with the end token.
class TokenSampling {
public:
    virtual ~TokenSampling() = default;
    virtual SamplingResult update(const std::vector<int>& tokens, const MLMultiArray& logits,
                                  const std::vector<float>& logProbs) = 0;
    virtual SamplingResult finalize(const std::vector<int>& tokens, const std::vector<float>& logProbs) = 0;
};

// A uniform draw from [0, 1).
using UniformRandomSource = std::function<double()>;
// A reproducible source for tests and benchmarks.
UniformRandomSource seededUniformRandomSource(std::uint64_t seed);

// Temperature 0: the arg-max token with the log of its plain softmax probability. Otherwise: a draw from
// the top K of the softmax of logits / temperature, reported with the log of its temperature-scaled
// probability over the whole vocabulary. Logits with no finite value cannot be sampled: the sequence is
// ended with the end token at log-probability -infinity.
class GreedyTokenSampler : public TokenSampling {
public:
    GreedyTokenSampler(float temperature, int eotToken, DecodingOptions decodingOptions,
                       UniformRandomSource random = {});

    SamplingResult update(const std::vector<int>& tokens, const MLMultiArray& logits,
                          const std::vector<float>& logProbs) override;
    SamplingResult finalize(const std::vector<int>& tokens, const std::vector<float>& logProbs) override;

    float temperature;
    int eotToken;
    DecodingOptions decodingOptions;

    struct Sample {
        int token;
        float logProb;
    };
    // One draw from a vector of logits (indexes are token ids).
    Sample sample(const std::vector<float>& logits);

private:
    UniformRandomSource random_;
};

} // namespace talvora::murmant
