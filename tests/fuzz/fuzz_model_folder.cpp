// A Whisper model folder from the hub: "model.json" (the input up to its first NUL byte) and, when the
// input goes on, "weights.safetensors" (the rest). Reading the description and loading the model must
// refuse anything malformed with an error.

#include "fuzz/FuzzSupport.h"

#include "platform/ml/CompiledModelDescription.h"
#include "platform/ml/MLModel.h"

using namespace talvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto [description, weights] = fuzz::splitAtNul(input);

    const auto folder = fuzz::freshFolder() / "AudioEncoder.mlmodelc";
    fuzz::writeFile(folder / CompiledModelDescription::kDescriptionFile, description);
    if (!weights.empty()) fuzz::writeFile(folder / "weights.safetensors", weights);

    auto read = CompiledModelDescription::read(folder);
    if (!read) return 0;
    // What was accepted is a model of one kind with the features of its dimensions.
    const auto expected = CompiledModelDescription::expectedFeatures(
        read->kind, read->dimensions, read->cacheLength, !read->alignmentHeads.empty());
    fuzz::check(expected.inputs.size() == read->features.inputs.size() &&
                    expected.outputs.size() == read->features.outputs.size(),
                "an accepted description has other features than its kind takes");
    for (const auto& [layer, head] : read->alignmentHeads) {
        fuzz::check(layer >= 0 && layer < read->dimensions.nTextLayer && head >= 0 &&
                        head < read->dimensions.nTextHead,
                    "an accepted alignment head lies outside the decoder");
    }
    (void)MLModel::load(folder);
    return 0;
}
