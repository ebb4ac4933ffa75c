#include "Murmant/Core/SuppressBlankFilter.h"

namespace talvora::murmant {

SuppressBlankFilter::SuppressBlankFilter(SpecialTokens specialTokens, int sampleBegin)
    : specialTokens_(specialTokens), sampleBegin_(sampleBegin) {}

MLMultiArray& SuppressBlankFilter::filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) {
    if (static_cast<long long>(tokens.size()) == sampleBegin_) {
        LogitsView(logits).setIds({specialTokens_.whitespaceToken, specialTokens_.endToken},
                                  LogitsView::kNegativeInfinity);
    }
    return logits;
}

} // namespace talvora::murmant
