#include "KeldrinCore/MLMultiArrayUtilities.h"

#include "KeldrinCore/Float16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace talvora::keldrin {

namespace {

template <class T> void fillAll(MLMultiArray& array, T value) {
    T* data = array.mutablePointer<T>();
    std::fill(data, data + array.count(), value);
}

template <class T> T saturatingCast(double value) {
    if (std::isnan(value)) return T(0);
    if (value <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

} // namespace

Result<ArrayPointer, Error> makeMultiArray(std::vector<std::int64_t> shape, MLMultiArrayDataType dataType,
                                           InitialValue initialValue) {
    if (dataType == MLMultiArrayDataType::Float16 && shape.empty())
        return fail(MLMultiArrayCreationError::pixelBufferFailed());
    auto made = MLMultiArray::make(std::move(shape), dataType);
    if (!made) return fail(made.error());
    ArrayPointer array = std::move(made).value();
    switch (dataType) {
    case MLMultiArrayDataType::Double:
        if (auto* v = std::get_if<double>(&initialValue)) fillAll<double>(*array, *v);
        break;
    case MLMultiArrayDataType::Float32:
        if (auto* v = std::get_if<float>(&initialValue)) fillAll<float>(*array, *v);
        break;
    case MLMultiArrayDataType::Float16:
        if (auto* v = std::get_if<float>(&initialValue)) fillAll<std::uint16_t>(*array, floatToHalf(*v));
        break;
    case MLMultiArrayDataType::Int32:
        if (auto* v = std::get_if<std::int32_t>(&initialValue)) fillAll<std::int32_t>(*array, *v);
        break;
    case MLMultiArrayDataType::Int8:
        if (auto* v = std::get_if<std::int8_t>(&initialValue)) fillAll<std::int8_t>(*array, *v);
        break;
    }
    return array;
}

Result<ArrayPointer, Error> multiArrayFrom(const std::vector<int>& values, int dims) {
    std::vector<std::int64_t> shape(static_cast<size_t>(std::max(dims, 1)), 1);
    shape.back() = static_cast<std::int64_t>(values.size());
    auto made = makeMultiArray(std::move(shape), MLMultiArrayDataType::Int32);
    if (!made) return made;
    if (!values.empty()) {
        std::int32_t* data = (*made)->mutablePointer<std::int32_t>();
        for (size_t i = 0; i < values.size(); ++i) data[i] = values[i];
    }
    return made;
}

std::int64_t linearOffset(const std::vector<std::int64_t>& index, const std::vector<std::int64_t>& strides) {
    std::int64_t offset = 0;
    size_t n = std::min(index.size(), strides.size());
    for (size_t i = 0; i < n; ++i) offset += index[i] * strides[i];
    return offset;
}

std::int64_t linearOffset(const MLMultiArray& array, const std::vector<std::int64_t>& index) {
    return linearOffset(index, array.strides());
}

float readElement(const MLMultiArray& array, std::int64_t index) {
    if (index < 0 || index >= array.count()) return 0.0f;
    switch (array.dataType()) {
    case MLMultiArrayDataType::Double: return static_cast<float>(array.pointer<double>()[index]);
    case MLMultiArrayDataType::Float32: return array.pointer<float>()[index];
    case MLMultiArrayDataType::Float16: return halfToFloat(array.pointer<std::uint16_t>()[index]);
    case MLMultiArrayDataType::Int32: return static_cast<float>(array.pointer<std::int32_t>()[index]);
    case MLMultiArrayDataType::Int8: return static_cast<float>(array.pointer<std::int8_t>()[index]);
    }
    return 0.0f;
}

void writeElement(MLMultiArray& array, std::int64_t index, double value) {
    if (index < 0 || index >= array.count()) return;
    switch (array.dataType()) {
    case MLMultiArrayDataType::Double: array.mutablePointer<double>()[index] = value; break;
    case MLMultiArrayDataType::Float32:
        array.mutablePointer<float>()[index] = static_cast<float>(value);
        break;
    case MLMultiArrayDataType::Float16:
        array.mutablePointer<std::uint16_t>()[index] = floatToHalf(static_cast<float>(value));
        break;
    case MLMultiArrayDataType::Int32:
        array.mutablePointer<std::int32_t>()[index] = saturatingCast<std::int32_t>(value);
        break;
    case MLMultiArrayDataType::Int8:
        array.mutablePointer<std::int8_t>()[index] = saturatingCast<std::int8_t>(value);
        break;
    }
}

std::vector<float> toFloatVector(const MLMultiArray& array) {
    std::vector<float> out(static_cast<size_t>(array.count()));
    if (array.dataType() == MLMultiArrayDataType::Float32) {
        if (!out.empty()) std::memcpy(out.data(), array.data(), out.size() * sizeof(float));
        return out;
    }
    for (std::int64_t i = 0; i < array.count(); ++i) out[static_cast<size_t>(i)] = readElement(array, i);
    return out;
}

Result<ArrayPointer, Error> float32Copy(const MLMultiArray& array) {
    auto made = makeMultiArray(array.shape(), MLMultiArrayDataType::Float32);
    if (!made) return made;
    std::vector<float> values = toFloatVector(array);
    if (!values.empty()) std::memcpy((*made)->mutableData(), values.data(), values.size() * sizeof(float));
    return made;
}

void fill(MLMultiArray& array, const std::vector<std::vector<std::int64_t>>& indexes, float value) {
    if (indexes.empty()) return;
    const std::vector<std::int64_t> strides = array.strides(); // read once for the whole list
    const std::int64_t count = array.count();
    if (array.dataType() == MLMultiArrayDataType::Float32) {
        float* data = array.mutablePointer<float>();
        for (const auto& index : indexes) {
            std::int64_t offset = linearOffset(index, strides);
            if (offset >= 0 && offset < count) data[offset] = value;
        }
        return;
    }
    for (const auto& index : indexes) writeElement(array, linearOffset(index, strides), value);
}

bool fillLastDimension(MLMultiArray& array, std::int64_t begin, std::int64_t end, float value) {
    const auto& shape = array.shape();
    if (shape.size() != 3 || shape[0] != 1 || shape[1] != 1) return false;
    begin = std::max<std::int64_t>(begin, 0);
    end = std::min<std::int64_t>(end, shape[2]);
    const std::int64_t stride = array.strides()[2];
    if (array.dataType() == MLMultiArrayDataType::Float32) {
        if (begin >= end) return true;
        float* data = array.mutablePointer<float>();
        for (std::int64_t i = begin; i < end; ++i) data[i * stride] = value;
        return true;
    }
    for (std::int64_t i = begin; i < end; ++i) writeElement(array, i * stride, value);
    return true;
}

std::string description(MLComputeUnits units) {
    switch (units) {
    case MLComputeUnits::CpuOnly: return "cpuOnly";
    case MLComputeUnits::CpuAndGPU: return "cpuAndGPU";
    case MLComputeUnits::All: return "all";
    case MLComputeUnits::CpuAndNeuralEngine: return "cpuAndNeuralEngine";
    }
    return "unknown";
}

std::string displayName(MLComputeUnits units) {
    switch (units) {
    case MLComputeUnits::CpuOnly: return "CPU";
    case MLComputeUnits::CpuAndGPU: return "GPU";
    case MLComputeUnits::All: return "All";
    case MLComputeUnits::CpuAndNeuralEngine: return "Neural Engine";
    }
    return "Unknown";
}

Result<std::shared_ptr<MLFeatureProvider>, Error> predict(MLModel& model, const MLFeatureProvider& input,
                                                          std::stop_token stop) {
    if (stop.stop_requested()) return fail(Error::cancelled());
    return model.prediction(input, stop);
}

} // namespace talvora::keldrin
