#include "Murmant/Core/SuppressTokensFilter.h"

namespace talvora::murmant {

SuppressTokensFilter::SuppressTokensFilter(std::vector<int> suppressTokens)
    : suppressTokens_(std::move(suppressTokens)) {}

MLMultiArray& SuppressTokensFilter::filterLogits(MLMultiArray& logits, const std::vector<int>&) {
    LogitsView(logits).setIds(suppressTokens_, LogitsView::kNegativeInfinity);
    return logits;
}

} // namespace talvora::murmant
