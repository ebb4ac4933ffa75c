#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/MLModel.h"
#include "platform/ml/MLMultiArray.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace talvora::keldrin {

using ArrayPointer = std::shared_ptr<MLMultiArray>;

struct MLMultiArrayCreationError {
    static constexpr const char* kDomain = "MLMultiArrayCreationError";
    enum Code { PixelBufferFailed = 0 };
    static Error pixelBufferFailed() {
        return Error(kDomain, PixelBufferFailed,
                     "Failed to create IOSurface-backed pixel buffer for MLMultiArray");
    }
};

// An initial value for a new array; it fills the array only when its type is the one the element type
// expects (double for Double, float for Float32 and Float16, int32 for Int32, int8 for Int8).
using InitialValue = std::variant<std::monostate, double, float, std::int32_t, std::int8_t>;

// A new array of the shape and element type. Half-precision arrays are contiguous storage of their own; an
// empty shape cannot back one and fails with MLMultiArrayCreationError.pixelBufferFailed.
Result<ArrayPointer, Error> makeMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
                                           InitialValue initialValue = {});

// A 32-bit integer array of shape [1, ..., 1, values.size()] (`dims` entries, at least 1) holding the values.
Result<ArrayPointer, Error> multiArrayFrom(const std::vector<int>& values, int dims);

// Sum of index[i] * strides[i] over the positions present in both lists.
std::int64_t linearOffset(const std::vector<std::int64_t>& index, const std::vector<std::int64_t>& strides);
std::int64_t linearOffset(const MLMultiArray& array, const std::vector<std::int64_t>& index);

// Element access by linear index with conversion from and to the element type (half precision rounds to
// nearest even). Indexes outside the array read as 0 and are not written.
float readElement(const MLMultiArray& array, std::int64_t index);
void writeElement(MLMultiArray& array, std::int64_t index, double value);
// All elements as 32-bit floats, in storage order.
std::vector<float> toFloatVector(const MLMultiArray& array);
// A new contiguous 32-bit float array of the same shape.
Result<ArrayPointer, Error> float32Copy(const MLMultiArray& array);

// Writes the value at every index of the list (through the array's strides), converted to the element
// type. Indexes whose offset lies outside the array are skipped.
void fill(MLMultiArray& array, const std::vector<std::vector<std::int64_t>>& indexes, float value);
// Writes the value over [begin, end) of the last dimension of a [1, 1, n] array; the range is clamped to
// the array. False (nothing written) for any other shape.
bool fillLastDimension(MLMultiArray& array, std::int64_t begin, std::int64_t end, float value);

// Names of the compute-unit choices ("cpuOnly" / "CPU", ...).
std::string description(MLComputeUnits units);
std::string displayName(MLComputeUnits units);

// One prediction, refused with the cancellation error when a stop was requested before it starts.
Result<std::shared_ptr<MLFeatureProvider>, Error> predict(MLModel& model, const MLFeatureProvider& input,
                                                          std::stop_token stop = {});

} // namespace talvora::keldrin
