#include "platform/ml/TokenSampler.h"

#include "platform/ml/MLModel.h"

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {

bool allowedToken(const TokenMask* mask, size_t token) {
    return mask == nullptr || (token < mask->size() && (*mask)[token]);
}

} // namespace

TokenSampler::TokenSampler(SamplingOptions options) : options_(options), state_(options.seed) {}

double TokenSampler::uniform() {
    // splitmix64: the same sequence on every platform and library.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

Result<int, Error> TokenSampler::sample(std::span<const float> logits, const TokenMask* allowed) {
    const bool greedy = options_.greedy || !(options_.temperature > 0);
    // The usable tokens: allowed, and with a logit that is a number above -infinity.
    candidates_.clear();
    int best = -1;
    for (size_t t = 0; t < logits.size(); ++t) {
        const float v = logits[t];
        if (!(v > -INFINITY) || !allowedToken(allowed, t)) continue;
        if (best < 0 || v > logits[static_cast<size_t>(best)]) best = static_cast<int>(t);
        if (!greedy) candidates_.push_back({v, static_cast<int>(t)});
    }
    if (best < 0) {
        return fail(MLModelError::make(MLModelError::InvalidInput, "No token is allowed at this step."));
    }
    if (greedy) return best;

    const auto before = [](const Candidate& a, const Candidate& b) {
        return a.logit > b.logit || (a.logit == b.logit && a.token < b.token);
    };
    size_t kept = candidates_.size();
    if (options_.topK > 0 && static_cast<size_t>(options_.topK) < kept) {
        kept = static_cast<size_t>(options_.topK);
        std::nth_element(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(kept),
                         candidates_.end(), before);
    }
    const double inverseTemperature = 1.0 / options_.temperature;
    const double top = logits[static_cast<size_t>(best)];
    if (std::isinf(top)) return best; // an infinitely likely token leaves no choice
    auto weightOf = [&](const Candidate& c) { return std::exp((c.logit - top) * inverseTemperature); };
    if (options_.topP < 1.0) {
        // The nucleus needs the candidates in order, but seldom more than a few: sort a growing head of
        // them until it holds the probability asked for.
        double total = 0;
        for (size_t i = 0; i < kept; ++i) total += weightOf(candidates_[i]);
        const double needed = std::max(0.0, options_.topP) * total;
        size_t sorted = std::min<size_t>(64, kept);
        for (;;) {
            std::partial_sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(sorted),
                              candidates_.begin() + static_cast<std::ptrdiff_t>(kept), before);
            double mass = 0;
            size_t i = 0;
            for (; i < sorted; ++i) {
                mass += weightOf(candidates_[i]);
                if (mass >= needed) break;
            }
            if (i < sorted) {
                kept = i + 1;
                break;
            }
            if (sorted == kept) break;
            sorted = std::min(kept, sorted * 4);
        }
    }
    weights_.resize(kept);
    double total = 0;
    for (size_t i = 0; i < kept; ++i) total += weights_[i] = weightOf(candidates_[i]);
    double target = uniform() * total;
    for (size_t i = 0; i < kept; ++i) {
        target -= weights_[i];
        if (target < 0) return candidates_[i].token;
    }
    return candidates_[kept - 1].token;
}

} // namespace talvora
