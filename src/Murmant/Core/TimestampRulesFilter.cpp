#include "Murmant/Core/TimestampRulesFilter.h"

#include <algorithm>
#include <cmath>

namespace talvora::murmant {

namespace {

// log(sum(exp(x))) over [begin, end) of the view, in double precision; -infinity for an empty range or
// when every element is -infinity.
double logSumExp(const LogitsView& view, std::int64_t begin, std::int64_t end) {
    double maximum = -INFINITY;
    for (std::int64_t i = begin; i < end; ++i) maximum = std::max(maximum, static_cast<double>(view.get(i)));
    if (!std::isfinite(maximum)) return maximum;
    double sum = 0;
    for (std::int64_t i = begin; i < end; ++i) sum += std::exp(static_cast<double>(view.get(i)) - maximum);
    return maximum + std::log(sum);
}

} // namespace

TimestampRulesFilter::TimestampRulesFilter(SpecialTokens specialTokens, int sampleBegin,
                                           std::optional<int> maxInitialTimestampIndex,
                                           bool isModelMultilingual)
    : specialTokens_(specialTokens), sampleBegin_(sampleBegin),
      maxInitialTimestampIndex_(maxInitialTimestampIndex), isModelMultilingual_(isModelMultilingual) {}

std::optional<int> TimestampRulesFilter::effectiveSampleBegin(const std::vector<int>& tokens) const {
    if (!isModelMultilingual_) return sampleBegin_;
    const size_t n = std::min<size_t>(3, tokens.size());
    for (size_t i = 0; i < n; ++i) {
        if (tokens[i] == specialTokens_.transcribeToken || tokens[i] == specialTokens_.translateToken) {
            return std::max(static_cast<int>(i) + 1, sampleBegin_);
        }
    }
    return std::nullopt;
}

MLMultiArray& TimestampRulesFilter::filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) {
    const std::optional<int> begin = effectiveSampleBegin(tokens);
    const long long n = static_cast<long long>(tokens.size());
    if (!begin || n < *begin) return logits;
    const long long b = *begin;
    const int timeBegin = specialTokens_.timeTokenBegin;
    LogitsView view(logits);
    const std::int64_t vocabulary = view.size();

    view.set(specialTokens_.noTimestampsToken, LogitsView::kNegativeInfinity);

    if (n > b) {
        const int last = tokens[static_cast<size_t>(n - 1)];
        const bool lastIsTimestamp = last >= timeBegin;
        const bool penultimateIsTimestamp = n - b == 1 || tokens[static_cast<size_t>(n - 2)] >= timeBegin;
        if (lastIsTimestamp && penultimateIsTimestamp) {
            // A closed pair: text or the end must follow.
            view.setRange(timeBegin, vocabulary, LogitsView::kNegativeInfinity);
        } else if (lastIsTimestamp) {
            // An opening timestamp after text: only the end or another timestamp.
            view.setRange(0, specialTokens_.endToken, LogitsView::kNegativeInfinity);
        }
        // Timestamps never decrease.
        std::optional<int> lastTimestamp;
        for (long long i = b; i < n; ++i) {
            if (tokens[static_cast<size_t>(i)] >= timeBegin) lastTimestamp = tokens[static_cast<size_t>(i)];
        }
        if (lastTimestamp) {
            const std::int64_t bound =
                lastIsTimestamp && !penultimateIsTimestamp ? *lastTimestamp : *lastTimestamp + 1LL;
            view.setRange(timeBegin, bound, LogitsView::kNegativeInfinity);
        }
    } else if (maxInitialTimestampIndex_) {
        // The first sampled timestamp may not lie later than the configured limit.
        const std::int64_t lastAllowed =
            static_cast<std::int64_t>(timeBegin) + std::max(*maxInitialTimestampIndex_, 0);
        view.setRange(lastAllowed + 1, vocabulary, LogitsView::kNegativeInfinity);
    }

    // When the timestamps together outweigh the best text token, a timestamp must come next.
    if (timeBegin > 0 && timeBegin < vocabulary) {
        const double timestampMass = logSumExp(view, timeBegin, vocabulary);
        double bestText = -INFINITY;
        for (std::int64_t i = 0; i < timeBegin; ++i)
            bestText = std::max(bestText, static_cast<double>(view.get(i)));
        if (timestampMass > bestText) view.setRange(0, timeBegin, LogitsView::kNegativeInfinity);
    }
    return logits;
}

} // namespace talvora::murmant
