// Checkpoints from the model hub: a Whisper checkpoint to convert and a language model to load. The first
// byte of the input picks what the rest is:
//   0-3  one of the Whisper checkpoint's configuration files (config.json, generation_config.json,
//        preprocessor_config.json, tokenizer_config.json) in an otherwise valid checkpoint;
//   4    the names of its tensors (one a line, each a single F32 value), as model.safetensors;
//   5    a language model's config.json (up to a NUL byte), with tensors named by the lines after it.
// Properties: no crash, bounded time and memory; a refused conversion leaves no destination folder and
// nothing is ever written outside it; a language model's config that reads is consistent.

#include "fuzz/FuzzSupport.h"

#include "foundation/Json.h"
#include "platform/ml/DecoderModel.h"
#include "platform/ml/SafeTensorsFile.h"
#include "platform/ml/WhisperCheckpointConverter.h"
#include "support/StandardCheckpointFixtures.h"

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace talvora;
namespace fs = std::filesystem;

namespace {

// A valid checkpoint, made once per process and removed at its end.
struct StandardCheckpoint {
    fs::path folder = fs::temp_directory_path() / ("talvora-fuzz-checkpoint-" + std::to_string(::getpid()));
    StandardCheckpoint() {
        fs::remove_all(folder);
        auto written = testing::writeStandardCheckpoint(folder, testing::smallStandardDimensions(), 7);
        fuzz::check(written.ok(), "cannot write the standard checkpoint");
    }
    ~StandardCheckpoint() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const fs::path& standardCheckpoint() {
    static const StandardCheckpoint checkpoint;
    return checkpoint.folder;
}

// A safetensors file of one F32 value under each non-empty line of `names`.
std::string tensorsNamed(std::string_view names) {
    Json header = Json::object();
    std::string values;
    size_t start = 0;
    while (start <= names.size()) {
        size_t end = names.find('\n', start);
        if (end == std::string_view::npos) end = names.size();
        const std::string name(names.substr(start, end - start));
        if (!name.empty() && !header.contains(name)) {
            header[name] = {{"dtype", "F32"},
                            {"shape", Json::array({1})},
                            {"data_offsets", Json::array({values.size(), values.size() + 4})}};
            values.append("\0\0\x80\x3f", 4);
        }
        start = end + 1;
    }
    return SafeTensorsFile::encodeHeader(header.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           values;
}

void checkDecoderConfig(const DecoderConfig& config) {
    fuzz::check(config.hiddenSize > 0 && config.layers > 0 && config.heads > 0 && config.kvHeads > 0 &&
                    config.headDim > 0 && config.vocabSize > 0,
                "a language model config with an empty dimension was accepted");
    fuzz::check(config.heads % config.kvHeads == 0, "query heads not a multiple of key/value heads");
    const auto frequencies = config.rotaryInverseFrequencies();
    fuzz::check(frequencies.size() == static_cast<size_t>(config.headDim / 2),
                "one rotary frequency per pair");
    for (double f : frequencies)
        fuzz::check(std::isfinite(f) && f > 0, "a rotary frequency that is not finite");
}

void convertWith(const std::string& replacedFile, const std::string& contents) {
    const fs::path folder = fuzz::freshFolder();
    const fs::path checkpoint = folder / "checkpoint";
    fs::create_directories(checkpoint);
    for (const auto& entry : fs::directory_iterator(standardCheckpoint())) {
        const fs::path target = checkpoint / entry.path().filename();
        if (entry.path().filename() == replacedFile) continue;
        fs::create_symlink(entry.path(), target);
    }
    fuzz::writeFile(checkpoint / replacedFile, contents);
    const fs::path destination = folder / "variant";
    auto converted = WhisperCheckpointConverter::convert(checkpoint, destination);
    if (!converted) fuzz::check(!fs::exists(destination), "a refused conversion left its destination behind");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto relative = entry.path().lexically_relative(folder).generic_string();
        fuzz::check(relative.starts_with("checkpoint") || relative.starts_with("variant"),
                    "the conversion wrote outside its destination: " + relative);
    }
}

} // namespace

// The checkpoint is written before the first input, outside its time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    (void)standardCheckpoint();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    if (size == 0) return 0;
    fuzz::Deadline deadline(size);
    const std::string rest = fuzz::bytesOf(data + 1, size - 1);
    static const char* const kConfigFiles[] = {"config.json", "generation_config.json",
                                               "preprocessor_config.json", "tokenizer_config.json"};
    switch (data[0] % 6) {
    case 0:
    case 1:
    case 2:
    case 3: convertWith(kConfigFiles[data[0] % 6], rest); break;
    case 4: convertWith("model.safetensors", tensorsNamed(rest)); break;
    default: {
        const auto [configText, names] = fuzz::splitAtNul(rest);
        auto config = DecoderConfig::parse(configText);
        if (config) checkDecoderConfig(*config);
        const fs::path folder = fuzz::freshFolder();
        fuzz::writeFile(folder / "config.json", configText);
        fuzz::writeFile(folder / "model.safetensors", tensorsNamed(names));
        // A config of a real size reads, and is refused for the missing tensors before any is allocated.
        auto model = DecoderModel::load(folder, DecoderOptions{1});
        fuzz::check(!model || config, "a model loaded whose config does not read");
        break;
    }
    }
    return 0;
}
