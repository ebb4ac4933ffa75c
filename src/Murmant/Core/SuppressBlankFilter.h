#pragma once

#include "Murmant/Core/LogitsFiltering.h"
#include "Murmant/Core/SpecialTokens.h"

namespace talvora::murmant {

// Forbids a blank (the whitespace token) and the end token at the first sampled position.
class SuppressBlankFilter : public LogitsFiltering {
public:
    SuppressBlankFilter(SpecialTokens specialTokens, int sampleBegin);
    MLMultiArray& filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) override;

private:
    SpecialTokens specialTokens_;
    int sampleBegin_;
};

} // namespace talvora::murmant
