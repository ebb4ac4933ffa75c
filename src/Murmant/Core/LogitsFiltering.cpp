#include "Murmant/Core/LogitsFiltering.h"

#include "KeldrinCore/MLMultiArrayUtilities.h"

#include <algorithm>

namespace talvora::murmant {

LogitsView::LogitsView(MLMultiArray& logits) : logits_(logits) {
    if (logits.shape().empty() || logits.count() == 0) return;
    size_ = logits.shape().back();
    stride_ = logits.strides().back();
    // Only the last dimension is addressed: a logits array holds one position.
    if ((size_ - 1) * stride_ >= logits.count()) size_ = 0;
    if (logits.dataType() == MLMultiArrayDataType::Float32 && size_ > 0)
        floats_ = logits.mutablePointer<float>();
}

float LogitsView::get(std::int64_t id) const {
    if (id < 0 || id >= size_) return kNegativeInfinity;
    return floats_ ? floats_[id * stride_] : keldrin::readElement(logits_, id * stride_);
}

void LogitsView::set(std::int64_t id, float value) {
    if (id < 0 || id >= size_) return;
    if (floats_) {
        floats_[id * stride_] = value;
    } else {
        keldrin::writeElement(logits_, id * stride_, value);
    }
}

void LogitsView::setRange(std::int64_t begin, std::int64_t end, float value) {
    begin = std::max<std::int64_t>(begin, 0);
    end = std::min(end, size_);
    for (std::int64_t id = begin; id < end; ++id) set(id, value);
}

void LogitsView::setIds(const std::vector<int>& ids, float value) {
    for (int id : ids) set(id, value);
}

} // namespace talvora::murmant
