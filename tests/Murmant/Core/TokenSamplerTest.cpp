#include "Murmant/Core/TokenSampler.h"

#include "WhisperTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace talvora::murmant {
namespace {

using murmant::testing::floatArray;

double logSoftmax(const std::vector<float>& logits, size_t index, double temperature = 1.0) {
    double maximum = -INFINITY;
    for (float x : logits) maximum = std::max(maximum, x / temperature);
    double sum = 0;
    for (float x : logits) sum += std::exp(x / temperature - maximum);
    return logits[index] / temperature - maximum - std::log(sum);
}

TEST(GreedyTokenSamplerTest, TemperatureZeroTakesTheArgMaxWithItsLogSoftmax) {
    const std::vector<float> logits = {0.5f, 3.0f, -1.0f, 2.0f, 2.9f};
    DecodingOptions options;
    for (int topK : {1, 5, 100}) {
        options.topK = topK;
        GreedyTokenSampler sampler(0.0f, 4, options, [] { return 0.999; });
        SamplingResult result = sampler.update({7, 8}, *floatArray({1, 1, 5}, logits), {0.0f, -0.25f});
        EXPECT_EQ(result.tokens, std::vector<int>({7, 8, 1})) << topK;
        ASSERT_EQ(result.logProbs.size(), 3u);
        EXPECT_EQ(result.logProbs[1], -0.25f);
        EXPECT_NEAR(result.logProbs[2], logSoftmax(logits, 1), 1e-6);
        EXPECT_FALSE(result.completed);
    }
}

TEST(GreedyTokenSamplerTest, TopKDrawsAmongTheMostProbableWithTheScaledLogProbability) {
    // Probabilities at temperature 0.5 (before top-K): token 1 best, then 4, then 3.
    const std::vector<float> logits = {0.5f, 3.0f, -1.0f, 2.0f, 2.9f};
    DecodingOptions options;
    options.topK = 3;
    std::vector<double> p(5);
    double sum = 0;
    for (size_t i = 0; i < 5; ++i) sum += std::exp(logits[i] / 0.5);
    for (size_t i = 0; i < 5; ++i) p[i] = std::exp(logits[i] / 0.5) / sum;
    const double top = p[1] + p[4] + p[3];
    struct Case {
        double draw;
        int token;
    };
    // The draw times the top-K mass picks the first position whose running sum lies above it.
    for (const Case& c : std::vector<Case>{{0.0, 1},
                                           {(p[1] - 1e-6) / top, 1},
                                           {(p[1] + 1e-6) / top, 4},
                                           {(p[1] + p[4] + 1e-6) / top, 3},
                                           {0.999999, 3}}) {
        GreedyTokenSampler sampler(0.5f, 4, options, [&] { return c.draw; });
        SamplingResult result = sampler.update({}, *floatArray({1, 1, 5}, logits), {});
        ASSERT_EQ(result.tokens.size(), 1u);
        EXPECT_EQ(result.tokens[0], c.token) << c.draw;
        EXPECT_NEAR(result.logProbs[0], std::log(p[static_cast<size_t>(c.token)]), 1e-5)
            << "not renormalised over K";
        EXPECT_EQ(result.completed, c.token == 4);
    }
}

TEST(GreedyTokenSamplerTest, TopKOfOneIsTheArgMaxAtAnyTemperature) {
    const std::vector<float> logits = {1.0f, 0.0f, 4.0f, 3.5f};
    DecodingOptions options;
    options.topK = 1;
    GreedyTokenSampler sampler(1.3f, 99, options, seededUniformRandomSource(42));
    for (int i = 0; i < 20; ++i) {
        auto result = sampler.update({}, *floatArray({1, 1, 4}, logits), {});
        EXPECT_EQ(result.tokens[0], 2);
        EXPECT_NEAR(result.logProbs[0], logSoftmax(logits, 2, 1.3), 1e-5);
    }
}

TEST(GreedyTokenSamplerTest, SeededDrawsRepeatAndFollowTheDistribution) {
    const std::vector<float> logits = {std::log(0.5f), std::log(0.3f), std::log(0.2f)};
    DecodingOptions options;
    options.topK = 3;
    auto run = [&](std::uint64_t seed) {
        GreedyTokenSampler sampler(1.0f, 99, options, seededUniformRandomSource(seed));
        std::vector<int> tokens;
        for (int i = 0; i < 2000; ++i)
            tokens.push_back(sampler.update({}, *floatArray({1, 1, 3}, logits), {}).tokens[0]);
        return tokens;
    };
    std::vector<int> first = run(7);
    EXPECT_EQ(first, run(7));
    EXPECT_NE(first, run(8));
    std::map<int, int> counts;
    for (int token : first) ++counts[token];
    EXPECT_NEAR(counts[0] / 2000.0, 0.5, 0.05);
    EXPECT_NEAR(counts[1] / 2000.0, 0.3, 0.05);
    EXPECT_NEAR(counts[2] / 2000.0, 0.2, 0.05);
}

TEST(GreedyTokenSamplerTest, TheEndTokenCompletesTheSequence) {
    GreedyTokenSampler sampler(0.0f, 2, DecodingOptions{});
    auto result = sampler.update({5}, *floatArray({1, 1, 3}, {0.0f, 1.0f, 9.0f}), {0.0f});
    EXPECT_EQ(result.tokens, std::vector<int>({5, 2}));
    EXPECT_TRUE(result.completed);
}

TEST(GreedyTokenSamplerTest, FinalizeClosesTheSequenceOnce) {
    GreedyTokenSampler sampler(0.0f, 50, DecodingOptions{});
    auto empty = sampler.finalize({}, {});
    EXPECT_EQ(empty.tokens, std::vector<int>({50}));
    EXPECT_EQ(empty.logProbs, std::vector<float>({0.0f}));
    EXPECT_TRUE(empty.completed);
    auto open = sampler.finalize({1, 2}, {-0.1f, -0.2f});
    EXPECT_EQ(open.tokens, std::vector<int>({1, 2, 50}));
    EXPECT_EQ(open.logProbs, std::vector<float>({-0.1f, -0.2f, 0.0f}));
    auto closed = sampler.finalize({1, 50}, {-0.1f, -0.3f});
    EXPECT_EQ(closed.tokens, std::vector<int>({1, 50}));
    EXPECT_EQ(closed.logProbs, std::vector<float>({-0.1f, -0.3f}));
    EXPECT_TRUE(closed.completed);
}

TEST(GreedyTokenSamplerTest, LogitsWithoutAFiniteValueEndTheSequence) {
    const float inf = INFINITY;
    GreedyTokenSampler sampler(0.0f, 2, DecodingOptions{});
    auto result = sampler.update({}, *floatArray({1, 1, 3}, {-inf, -inf, -inf}), {});
    EXPECT_EQ(result.tokens, std::vector<int>({2}));
    EXPECT_TRUE(std::isinf(result.logProbs[0]));
    EXPECT_TRUE(result.completed);
}

TEST(GreedyTokenSamplerTest, HalfPrecisionLogitsSampleLikeFloats) {
    auto half = keldrin::makeMultiArray({1, 1, 4}, MLMultiArrayDataType::Float16, 0.0f).value();
    keldrin::writeElement(*half, 3, 2.5);
    GreedyTokenSampler sampler(0.0f, 0, DecodingOptions{});
    auto result = sampler.update({}, *half, {});
    EXPECT_EQ(result.tokens[0], 3);
    EXPECT_NEAR(result.logProbs[0], logSoftmax({0, 0, 0, 2.5f}, 3), 1e-6);
}

} // namespace
} // namespace talvora::murmant
