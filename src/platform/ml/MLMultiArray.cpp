#include "platform/ml/MLMultiArray.h"

#include "platform/ml/Half.h"
#include "platform/ml/MLModel.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace talvora {

std::string shapeText(const std::vector<std::int64_t>& shape) {
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

namespace {

std::atomic<std::uint64_t> nextIdentity{1};
std::atomic<std::uint64_t> nextVersion{1};

// Larger arrays than this are refused rather than attempted (16 GiB).
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 34;

template <class T> T saturatingCast(double value) {
    if (std::isnan(value)) return 0;
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(value < low ? low : (value > high ? high : value));
}

} // namespace

size_t elementSize(MLMultiArrayDataType type) {
    switch (type) {
    case MLMultiArrayDataType::Double: return 8;
    case MLMultiArrayDataType::Float32: return 4;
    case MLMultiArrayDataType::Float16: return 2;
    case MLMultiArrayDataType::Int32: return 4;
    case MLMultiArrayDataType::Int8: return 1;
    }
    return 1;
}

const char* dataTypeName(MLMultiArrayDataType type) {
    switch (type) {
    case MLMultiArrayDataType::Double: return "Double";
    case MLMultiArrayDataType::Float32: return "Float32";
    case MLMultiArrayDataType::Float16: return "Float16";
    case MLMultiArrayDataType::Int32: return "Int32";
    case MLMultiArrayDataType::Int8: return "Int8";
    }
    return "Unknown";
}

Result<std::shared_ptr<MLMultiArray>, Error> MLMultiArray::make(std::vector<std::int64_t> shape,
                                                                MLMultiArrayDataType dataType) {
    if (shape.empty())
        return fail(MLModelError::make(MLModelError::InvalidInput, "An array needs at least one dimension."));
    std::uint64_t count = 1;
    for (std::int64_t dimension : shape) {
        if (dimension < 1) {
            return fail(
                MLModelError::make(MLModelError::InvalidInput, "Array dimensions must be positive, got " +
                                                                   std::to_string(dimension) + "."));
        }
        if (count > kMaxBytes / static_cast<std::uint64_t>(dimension)) {
            return fail(MLModelError::make(MLModelError::AllocationFailed, "The array is too large."));
        }
        count *= static_cast<std::uint64_t>(dimension);
    }
    const std::uint64_t bytes = count * elementSize(dataType);
    if (bytes > kMaxBytes)
        return fail(MLModelError::make(MLModelError::AllocationFailed, "The array is too large."));
    const size_t allocation = static_cast<size_t>((bytes + 63) / 64 * 64);
    void* storage = std::aligned_alloc(64, allocation);
    if (storage == nullptr) {
        return fail(
            MLModelError::make(MLModelError::AllocationFailed,
                               "Could not allocate " + std::to_string(bytes) + " bytes for an array."));
    }
    std::memset(storage, 0, allocation);

    std::shared_ptr<MLMultiArray> array(new MLMultiArray());
    array->strides_.assign(shape.size(), 1);
    for (size_t i = shape.size() - 1; i > 0; --i) array->strides_[i - 1] = array->strides_[i] * shape[i];
    array->shape_ = std::move(shape);
    array->dataType_ = dataType;
    array->count_ = static_cast<std::int64_t>(count);
    array->data_ = storage;
    array->identity_ = nextIdentity.fetch_add(1, std::memory_order_relaxed);
    array->version_ = nextVersion.fetch_add(1, std::memory_order_relaxed);
    return array;
}

MLMultiArray::~MLMultiArray() { std::free(data_); }

void* MLMultiArray::mutableData() {
    version_ = nextVersion.fetch_add(1, std::memory_order_relaxed);
    return data_;
}

double MLMultiArray::value(std::int64_t linearIndex) const {
    if (linearIndex < 0 || linearIndex >= count_) return std::numeric_limits<double>::quiet_NaN();
    switch (dataType_) {
    case MLMultiArrayDataType::Double: return pointer<double>()[linearIndex];
    case MLMultiArrayDataType::Float32: return pointer<float>()[linearIndex];
    case MLMultiArrayDataType::Float16: return halfToFloat(pointer<std::uint16_t>()[linearIndex]);
    case MLMultiArrayDataType::Int32: return pointer<std::int32_t>()[linearIndex];
    case MLMultiArrayDataType::Int8: return pointer<std::int8_t>()[linearIndex];
    }
    return 0;
}

void MLMultiArray::setValue(std::int64_t linearIndex, double value) {
    if (linearIndex < 0 || linearIndex >= count_) return;
    switch (dataType_) {
    case MLMultiArrayDataType::Double: mutablePointer<double>()[linearIndex] = value; break;
    case MLMultiArrayDataType::Float32:
        mutablePointer<float>()[linearIndex] = static_cast<float>(value);
        break;
    case MLMultiArrayDataType::Float16:
        mutablePointer<std::uint16_t>()[linearIndex] = floatToHalf(static_cast<float>(value));
        break;
    case MLMultiArrayDataType::Int32:
        mutablePointer<std::int32_t>()[linearIndex] = saturatingCast<std::int32_t>(value);
        break;
    case MLMultiArrayDataType::Int8:
        mutablePointer<std::int8_t>()[linearIndex] = saturatingCast<std::int8_t>(value);
        break;
    }
}

void MLMultiArray::fill(double value) {
    void* storage = mutableData();
    const size_t n = static_cast<size_t>(count_);
    switch (dataType_) {
    case MLMultiArrayDataType::Double: std::fill_n(static_cast<double*>(storage), n, value); break;
    case MLMultiArrayDataType::Float32:
        std::fill_n(static_cast<float*>(storage), n, static_cast<float>(value));
        break;
    case MLMultiArrayDataType::Float16:
        std::fill_n(static_cast<std::uint16_t*>(storage), n, floatToHalf(static_cast<float>(value)));
        break;
    case MLMultiArrayDataType::Int32:
        std::fill_n(static_cast<std::int32_t*>(storage), n, saturatingCast<std::int32_t>(value));
        break;
    case MLMultiArrayDataType::Int8:
        std::memset(storage, static_cast<unsigned char>(saturatingCast<std::int8_t>(value)), n);
        break;
    }
}

void MLMultiArray::copyToFloats(float* out) const {
    const size_t n = static_cast<size_t>(count_);
    switch (dataType_) {
    case MLMultiArrayDataType::Float32: std::memcpy(out, data_, n * sizeof(float)); break;
    case MLMultiArrayDataType::Float16: {
        const auto* source = pointer<std::uint16_t>();
        for (size_t i = 0; i < n; ++i) out[i] = halfToFloat(source[i]);
        break;
    }
    default:
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(value(static_cast<std::int64_t>(i)));
        break;
    }
}

} // namespace talvora
