#pragma once

#include "Murmant/Core/LogitsFiltering.h"
#include "Murmant/Core/SpecialTokens.h"

#include <optional>

namespace talvora::murmant {

// The grammar of timestamp tokens: no "no timestamps" token, timestamps come in pairs around text,
// never decrease, and win outright when together they are more probable than any single text token.
class TimestampRulesFilter : public LogitsFiltering {
public:
    TimestampRulesFilter(SpecialTokens specialTokens, int sampleBegin,
                         std::optional<int> maxInitialTimestampIndex, bool isModelMultilingual);
    MLMultiArray& filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) override;

    // The first sampled position for this token list; nothing when a multilingual prompt carries no
    // task token among its first three tokens.
    std::optional<int> effectiveSampleBegin(const std::vector<int>& tokens) const;
    std::optional<int> maxInitialTimestampIndex() const { return maxInitialTimestampIndex_; }

private:
    SpecialTokens specialTokens_;
    int sampleBegin_;
    std::optional<int> maxInitialTimestampIndex_;
    bool isModelMultilingual_;
};

} // namespace talvora::murmant
