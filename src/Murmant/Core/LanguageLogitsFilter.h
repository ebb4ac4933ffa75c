#pragma once

#include "Murmant/Core/LogitsFiltering.h"

#include <set>

namespace talvora::murmant {

// Leaves only language tokens, for language detection.
class LanguageLogitsFilter : public LogitsFiltering {
public:
    LanguageLogitsFilter(std::set<int> allLanguageTokens, int logitsDim, int sampleBegin);
    MLMultiArray& filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) override;

    int logitsDim() const { return logitsDim_; }
    const std::vector<int>& nonLanguageTokens() const { return nonLanguageTokens_; }

private:
    std::set<int> allLanguageTokens_;
    int logitsDim_;
    int sampleBegin_;
    std::vector<int> nonLanguageTokens_; // every id below logitsDim that is not a language token, ascending
};

} // namespace talvora::murmant
