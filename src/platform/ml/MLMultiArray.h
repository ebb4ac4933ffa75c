#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace talvora {

// Element types of a multi-array.
enum class MLMultiArrayDataType { Double, Float32, Float16, Int32, Int8 };

size_t elementSize(MLMultiArrayDataType type);
const char* dataTypeName(MLMultiArrayDataType type);

// A dense, row-major (last dimension fastest) multi-dimensional array that our machine-learning runtime
// takes and returns. Float16 elements are stored as IEEE half-precision bit patterns (std::uint16_t).
// The storage is 64-byte aligned and zero-filled at creation.
//
// Every array has a process-unique identity; version() changes whenever mutable access is requested,
// so a model can tell that an input it derived data from (for example cross-attention keys from the
// encoder output) is still the same.
class MLMultiArray {
public:
    static Result<std::shared_ptr<MLMultiArray>, Error> make(std::vector<std::int64_t> shape,
                                                            MLMultiArrayDataType dataType);

    ~MLMultiArray();
    MLMultiArray(const MLMultiArray&) = delete;
    MLMultiArray& operator=(const MLMultiArray&) = delete;

    const std::vector<std::int64_t>& shape() const { return shape_; }
    const std::vector<std::int64_t>& strides() const { return strides_; }
    MLMultiArrayDataType dataType() const { return dataType_; }
    std::int64_t count() const { return count_; }
    size_t byteSize() const { return static_cast<size_t>(count_) * elementSize(dataType_); }

    const void* data() const { return data_; }
    // Marks the array as changed (a new version) and returns its storage.
    void* mutableData();

    template <class T>
    const T* pointer() const {
        return static_cast<const T*>(data_);
    }
    template <class T>
    T* mutablePointer() {
        return static_cast<T*>(mutableData());
    }

    // Converting element access by linear index (any element type). Reading outside the array gives NaN;
    // writing outside it does nothing.
    double value(std::int64_t linearIndex) const;
    void setValue(std::int64_t linearIndex, double value);
    // Sets every element to the value converted to the element type (a new version).
    void fill(double value);
    // Every element converted to 32-bit floats, in linear order (out must hold count() floats).
    void copyToFloats(float* out) const;

    std::uint64_t identity() const { return identity_; }
    std::uint64_t version() const { return version_; }

private:
    MLMultiArray() = default;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MLMultiArrayDataType dataType_ = MLMultiArrayDataType::Float32;
    std::int64_t count_ = 0;
    void* data_ = nullptr;
    std::uint64_t identity_ = 0;
    std::uint64_t version_ = 0;
};

// A tensor shape as text for error messages: "[1, 80, 3000]".
std::string shapeText(const std::vector<std::int64_t>& shape);

} // namespace talvora
