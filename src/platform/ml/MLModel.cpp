#include "platform/ml/MLModel.h"

#include "platform/ml/Half.h"
#include "platform/ml/Kernels.h"
#include "platform/ml/RuntimeModel.h"

#include <algorithm>
#include <cstring>

namespace talvora {

const MLFeatureDescription* MLModelDescription::input(const std::string& name) const {
    for (const auto& feature : inputs) {
        if (feature.name == name) return &feature;
    }
    return nullptr;
}

const MLFeatureDescription* MLModelDescription::output(const std::string& name) const {
    for (const auto& feature : outputs) {
        if (feature.name == name) return &feature;
    }
    return nullptr;
}

std::vector<std::string> MLDictionaryFeatureProvider::featureNames() const {
    std::vector<std::string> names;
    names.reserve(features_.size());
    for (const auto& [name, value] : features_) names.push_back(name);
    return names;
}

MLFeatureValue MLDictionaryFeatureProvider::featureValue(const std::string& name) const {
    const auto it = features_.find(name);
    return it == features_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<MLModel>, Error> MLModel::load(const std::filesystem::path& compiledModel,
                                                      const MLModelConfiguration& configuration) {
    auto description = CompiledModelDescription::read(compiledModel);
    if (!description) return fail(description.error());
    try {
        switch (description->kind) {
        case CompiledModelKind::MelSpectrogram:
            return makeMelSpectrogramModel(std::move(*description), configuration);
        case CompiledModelKind::AudioEncoder:
            return makeAudioEncoderModel(std::move(*description), configuration);
        case CompiledModelKind::TextDecoder:
            return makeTextDecoderModel(std::move(*description), configuration);
        }
    } catch (const std::bad_alloc&) {
        return fail(
            MLModelError::make(MLModelError::AllocationFailed, "Not enough memory to load the model " +
                                                                   compiledModel.filename().string() + "."));
    }
    return fail(MLModelError::make(MLModelError::InvalidModel, "Unknown model kind."));
}

RuntimeModel::RuntimeModel(CompiledModelDescription description, const MLModelConfiguration& configuration)
    : description_(std::move(description)), configuration_(configuration),
      threads_(configuration.threadCount > 0 ? configuration.threadCount : ThreadPool::coreCount()),
      pool_(ThreadPool::shared(threads_)) {}

Result<MLFeatureValue, Error>
RuntimeModel::input(const MLFeatureProvider& features, const std::string& name,
                    std::initializer_list<MLMultiArrayDataType> accepted) const {
    MLFeatureValue value = features.featureValue(name);
    if (!value)
        return fail(MLModelError::make(MLModelError::MissingInput, "The input " + name + " is missing."));
    const MLFeatureDescription* feature = description_.features.input(name);
    if (feature != nullptr && value->shape() != feature->shape) {
        return fail(MLModelError::make(MLModelError::InvalidInput,
                                       "The input " + name + " has shape " + shapeText(value->shape()) +
                                           ", expected " + shapeText(feature->shape) + "."));
    }
    for (auto type : accepted) {
        if (value->dataType() == type) return value;
    }
    return fail(MLModelError::make(MLModelError::InvalidInput, "The input " + name +
                                                                   " has the element type " +
                                                                   dataTypeName(value->dataType()) +
                                                                   ", which this model does not take."));
}

Result<const SafeTensorsFile::Tensor*, Error>
WeightReader::tensor(const std::string& name, const std::vector<std::int64_t>& shape) const {
    const SafeTensorsFile::Tensor* tensor = file_->find(name);
    const std::string file = file_->path().filename().string();
    if (tensor == nullptr) {
        return fail(MLModelError::make(MLModelError::InvalidModel,
                                       "The weights file " + file + " lacks the tensor " + name + "."));
    }
    if (tensor->shape != shape) {
        return fail(
            MLModelError::make(MLModelError::InvalidModel, "The tensor " + name + " in " + file +
                                                               " has shape " + shapeText(tensor->shape) +
                                                               ", expected " + shapeText(shape) + "."));
    }
    if (tensor->dtype != SafeTensorsFile::DType::F16 && tensor->dtype != SafeTensorsFile::DType::F32) {
        return fail(
            MLModelError::make(MLModelError::InvalidModel, "The tensor " + name + " in " + file + " is " +
                                                               SafeTensorsFile::dtypeName(tensor->dtype) +
                                                               "; weights must be F16 or F32."));
    }
    return tensor;
}

namespace {

// Values converted at a time when loading: each stretch of the mapped file is dropped once copied, so a
// load never holds a whole tensor twice (the largest, the token embedding, is some 80 MB for small).
constexpr size_t kPieceValues = size_t{1} << 20;

// Appends the tensor's values to `out`, converted by convert(in, out, n) a piece at a time.
template <class Out, class Convert>
void appendInPieces(const SafeTensorsFile::Tensor& t, size_t inSize, AlignedVector<Out>& out,
                    Convert&& convert) {
    const size_t count = static_cast<size_t>(t.count());
    const size_t start = out.size();
    out.resize(start + count);
    for (size_t done = 0; done < count; done += kPieceValues) {
        const size_t n = std::min(kPieceValues, count - done);
        convert(t.data + done * inSize, out.data() + start + done, n);
        SafeTensorsFile::releasePages(t.data + done * inSize, n * inSize);
    }
}

} // namespace

Result<void, Error> WeightReader::appendFloats(const std::string& name,
                                               const std::vector<std::int64_t>& shape,
                                               AlignedVector<float>& out) const {
    auto found = tensor(name, shape);
    if (!found) return fail(found.error());
    const SafeTensorsFile::Tensor* t = *found;
    if (t->dtype == SafeTensorsFile::DType::F32) {
        appendInPieces(*t, sizeof(float), out, [](const unsigned char* in, float* to, size_t n) {
            std::memcpy(to, in, n * sizeof(float));
        });
    } else {
        AlignedVector<std::uint16_t> halves(std::min<size_t>(kPieceValues, static_cast<size_t>(t->count())));
        appendInPieces(*t, sizeof(std::uint16_t), out, [&](const unsigned char* in, float* to, size_t n) {
            std::memcpy(halves.data(), in, n * sizeof(std::uint16_t));
            kernels::active().halfToFloat(halves.data(), to, n);
        });
    }
    file_->release(*t);
    return {};
}

Result<void, Error> WeightReader::appendHalves(const std::string& name,
                                               const std::vector<std::int64_t>& shape,
                                               AlignedVector<std::uint16_t>& out) const {
    auto found = tensor(name, shape);
    if (!found) return fail(found.error());
    const SafeTensorsFile::Tensor* t = *found;
    if (t->dtype == SafeTensorsFile::DType::F16) {
        appendInPieces(*t, sizeof(std::uint16_t), out,
                       [](const unsigned char* in, std::uint16_t* to, size_t n) {
                           std::memcpy(to, in, n * sizeof(std::uint16_t));
                       });
    } else {
        AlignedVector<float> floats(std::min<size_t>(kPieceValues, static_cast<size_t>(t->count())));
        appendInPieces(*t, sizeof(float), out, [&](const unsigned char* in, std::uint16_t* to, size_t n) {
            std::memcpy(floats.data(), in, n * sizeof(float));
            kernels::active().floatToHalf(floats.data(), to, n);
        });
    }
    file_->release(*t);
    return {};
}

} // namespace talvora
