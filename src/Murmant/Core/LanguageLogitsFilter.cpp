#include "Murmant/Core/LanguageLogitsFilter.h"

namespace talvora::murmant {

LanguageLogitsFilter::LanguageLogitsFilter(std::set<int> allLanguageTokens, int logitsDim, int sampleBegin)
    : allLanguageTokens_(std::move(allLanguageTokens)), logitsDim_(logitsDim), sampleBegin_(sampleBegin) {
    for (int id = 0; id < logitsDim_; ++id) {
        if (!allLanguageTokens_.count(id)) nonLanguageTokens_.push_back(id);
    }
}

MLMultiArray& LanguageLogitsFilter::filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) {
    if (static_cast<long long>(tokens.size()) >= sampleBegin_) {
        LogitsView(logits).setIds(nonLanguageTokens_, LogitsView::kNegativeInfinity);
    }
    return logits;
}

} // namespace talvora::murmant
