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
    auto token = sampler.sample(logits, mask);
    if (!token) return fail(token.error());
    return ml::TokenId(*token);
}

} // namespace talvora::keldrin::detail
