#include "KeldrinCore/DecoderLanguageModelEngine.h"

#include "platform/ml/TokenSampler.h"

namespace talvora::keldrin::detail {

Result<ml::TokenId, Error> sampleDecoderToken(const std::vector<float>& logits,
                                              const ml::SamplingSettings& settings, const ml::TokenMask* mask,
                                              std::mt19937_64& random) {
    SamplingOptions options;
    options.greedy = settings.greedy;
    options.temperature = settings.temperature;
    options.topK = settings.topK;
    options.topP = settings.topP;
    options.seed = random();
    TokenSampler sampler(options);
    if (!mask) {
        auto token = sampler.sample(logits);
        if (!token) return fail(token.error());
        return ml::TokenId(*token);
    }
    talvora::TokenMask allowed(mask->size());
    for (std::size_t i = 0; i < mask->size(); ++i) allowed[i] = (*mask)[i] != 0;
    auto token = sampler.sample(logits, &allowed);
    if (!token) return fail(token.error());
    return ml::TokenId(*token);
}

} // namespace talvora::keldrin::detail
