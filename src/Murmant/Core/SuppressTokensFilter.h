#pragma once

#include "Murmant/Core/LogitsFiltering.h"

namespace talvora::murmant {

// Forbids a fixed list of tokens at every position.
class SuppressTokensFilter : public LogitsFiltering {
public:
    explicit SuppressTokensFilter(std::vector<int> suppressTokens);
    MLMultiArray& filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) override;

    const std::vector<int>& suppressTokens() const { return suppressTokens_; }

private:
    std::vector<int> suppressTokens_;
};

} // namespace talvora::murmant
