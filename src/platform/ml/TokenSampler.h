#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace talvora {

// Which tokens the next step may take: allowed[t] for token t; tokens at or past the mask's size are not
// allowed (a mask may cover only the tokenizer's vocabulary when the model's logits are padded past it).
using TokenMask = std::vector<bool>;

struct SamplingOptions {
    bool greedy = false;      // the most likely token (the lowest id among equals); the rest is ignored
    double temperature = 1.0; // 0 or less: greedy
    int topK = 0;             // keep the k most likely tokens (0: all)
    double topP = 1.0;        // then the fewest most likely tokens whose probability reaches p (1: all)
    std::uint64_t seed = 0;   // the same seed and logits give the same tokens
};

// Picks tokens from logits, one step after another (its random state advances with every sample).
class TokenSampler {
public:
    explicit TokenSampler(SamplingOptions options);

    // Fails when the mask (or the logits, all NaN or -inf) leave no token to pick.
    Result<int, Error> sample(std::span<const float> logits, const TokenMask* allowed = nullptr);

    const SamplingOptions& options() const { return options_; }

private:
    double uniform(); // in [0, 1)

    SamplingOptions options_;
    std::uint64_t state_;
    struct Candidate {
        float logit;
        int token;
    };
    std::vector<Candidate> candidates_;
    std::vector<double> weights_;
};

} // namespace talvora
