#pragma once

#include "platform/ml/MLMultiArray.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace talvora::murmant {

// One link of the chain that forbids tokens before sampling: it sets their logits to -infinity in place.
// Logits are one position's scores, addressed by token id along the last dimension ([1, 1, V] from the
// decoder, as 32-bit floats). Ids outside 0 ... V-1 are ignored.
class LogitsFiltering {
public:
    virtual ~LogitsFiltering() = default;
    virtual MLMultiArray& filterLogits(MLMultiArray& logits, const std::vector<int>& tokens) = 0;
};

// Element access to the last dimension of a logits array (any element type; 32-bit floats directly).
class LogitsView {
public:
    explicit LogitsView(MLMultiArray& logits);
    std::int64_t size() const { return size_; }
    float get(std::int64_t id) const;
    void set(std::int64_t id, float value);
    // Sets [begin, end), clamped to the vocabulary.
    void setRange(std::int64_t begin, std::int64_t end, float value);
    void setIds(const std::vector<int>& ids, float value);

    static constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

private:
    MLMultiArray& logits_;
    std::int64_t size_ = 0;
    std::int64_t stride_ = 1;
    float* floats_ = nullptr;
};

} // namespace talvora::murmant
