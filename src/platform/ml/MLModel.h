#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/ml/MLMultiArray.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// Processing-unit choices. Our runtime runs every model on the CPU; the choice is kept so callers and
// logs can name it.
enum class MLComputeUnits { CpuOnly, CpuAndGPU, All, CpuAndNeuralEngine };

struct MLModelConfiguration {
    MLComputeUnits computeUnits = MLComputeUnits::All;
    // Worker threads for one prediction; 0 picks the CPUs this process may use (ThreadPool::coreCount).
    int threadCount = 0;
};

struct MLFeatureDescription {
    std::string name;
    MLMultiArrayDataType dataType = MLMultiArrayDataType::Float32;
    // Empty when the model does not constrain the shape.
    std::vector<std::int64_t> shape;
    bool isOptional = false;
};

struct MLModelDescription {
    std::vector<MLFeatureDescription> inputs;
    std::vector<MLFeatureDescription> outputs;

    const MLFeatureDescription* input(const std::string& name) const;
    const MLFeatureDescription* output(const std::string& name) const;
};

using MLFeatureValue = std::shared_ptr<MLMultiArray>;

// Named multi-arrays going into or out of a model.
class MLFeatureProvider {
public:
    virtual ~MLFeatureProvider() = default;
    virtual std::vector<std::string> featureNames() const = 0;
    // Nothing when there is no feature of that name.
    virtual MLFeatureValue featureValue(const std::string& name) const = 0;
};

class MLDictionaryFeatureProvider final : public MLFeatureProvider {
public:
    MLDictionaryFeatureProvider() = default;
    explicit MLDictionaryFeatureProvider(std::map<std::string, MLFeatureValue> features)
        : features_(std::move(features)) {}
    std::vector<std::string> featureNames() const override;
    MLFeatureValue featureValue(const std::string& name) const override;
    void set(const std::string& name, MLFeatureValue value) { features_[name] = std::move(value); }

private:
    std::map<std::string, MLFeatureValue> features_;
};

// A loaded model of our CPU runtime. A compiled model is a folder ("<Name>.mlmodelc") holding a JSON
// description and the weights in one safetensors file; every file is validated against the
// description before use, so a truncated or hostile file gives an error, never a crash.
// prediction() may be called from several threads at once.
class MLModel {
public:
    virtual ~MLModel() = default;

    static Result<std::shared_ptr<MLModel>, Error> load(const std::filesystem::path& compiledModel,
                                                       const MLModelConfiguration& configuration = {});

    virtual const MLModelDescription& modelDescription() const = 0;
    // Runs the model; a stop request ends it early with the cancellation error.
    virtual Result<std::shared_ptr<MLFeatureProvider>, Error> prediction(const MLFeatureProvider& input,
                                                                        std::stop_token stop = {}) = 0;
};

// Errors of the runtime ("MLModel" domain).
struct MLModelError {
    static constexpr const char* kDomain = "MLModel";
    enum Code { ModelNotFound = 1, InvalidModel = 2, MissingInput = 3, InvalidInput = 4, AllocationFailed = 5 };
    static Error make(Code code, std::string message) { return Error(kDomain, code, std::move(message)); }
};

} // namespace talvora
