#include "Transcription/PCMChunkConverter.h"

#include "foundation/Log.h"

#include <cmath>
#include <cstring>

namespace talvora {

namespace {

const Logger& converterLog() {
    static const Logger logger("PCMChunkConverter");
    return logger;
}

// Rates the resampler takes: whole numbers of Hertz within what any audio device uses.
bool usableRate(double rate) { return rate >= 1.0 && rate <= 1'000'000.0 && std::floor(rate) == rate; }

} // namespace

const std::optional<AudioStreamFormat>& PCMChunkConverter::recorderFormat() {
    static const std::optional<AudioStreamFormat> format =
        AudioStreamFormat{AudioSampleType::Int16, 24000.0, 1, true, {}};
    return format;
}

const std::optional<AudioStreamFormat>& PCMChunkConverter::modelFloat16k() {
    static const std::optional<AudioStreamFormat> format =
        AudioStreamFormat{AudioSampleType::Float32, 16000.0, 1, false, {}};
    return format;
}

std::unique_ptr<PCMChunkConverter> PCMChunkConverter::make(const std::optional<AudioStreamFormat>& from,
                                                           const std::optional<AudioStreamFormat>& to) {
    if (!from || !to) return nullptr;
    if (from->sampleType != AudioSampleType::Int16 || from->channelCount != 1 ||
        !usableRate(from->sampleRate))
        return nullptr;
    if (to->sampleType != AudioSampleType::Float32 || to->channelCount != 1 || !usableRate(to->sampleRate))
        return nullptr;
    return std::unique_ptr<PCMChunkConverter>(new PCMChunkConverter(*from, *to));
}

PCMChunkConverter::PCMChunkConverter(AudioStreamFormat from, AudioStreamFormat to)
    : sourceFormat_(std::move(from)), targetFormat_(std::move(to)) {}

ChunkConversion PCMChunkConverter::failed(std::string error, std::uint64_t frames) {
    converterLog().error("conversion failed: %s", error.c_str());
    ++losses_.failedChunks;
    losses_.lostFrames += frames;
    losses_.lastError = error;
    ChunkConversion result;
    result.status = ChunkConversion::Status::Failed;
    result.error = std::move(error);
    return result;
}

ChunkConversion PCMChunkConverter::convertChunk(std::span<const std::uint8_t> chunk) {
    if (chunk.empty()) return {};
    const size_t frames = chunk.size() / 2;
    if (chunk.size() % 2 != 0) ++losses_.ignoredBytes;
    if (frames == 0) return failed("a chunk of 1 byte holds no whole sample", 0);

    if (!converter_) {
        converter_ = std::make_unique<StreamingResampler>(static_cast<int>(sourceFormat_.sampleRate),
                                                          static_cast<int>(targetFormat_.sampleRate));
    }
    if (!converter_->isValid()) {
        converter_.reset(); // the next chunk tries again
        return failed("no resampler for " + std::to_string(static_cast<int>(sourceFormat_.sampleRate)) +
                          " Hz to " + std::to_string(static_cast<int>(targetFormat_.sampleRate)) + " Hz",
                      frames);
    }

    scratch_.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        std::int16_t v;
        std::memcpy(&v, chunk.data() + 2 * i, 2);
        scratch_[i] = static_cast<float>(v) / 32768.0f;
    }
    ChunkConversion result;
    converter_->process(std::span<const float>(scratch_), result.samples);
    result.status =
        result.samples.empty() ? ChunkConversion::Status::Pending : ChunkConversion::Status::Converted;
    return result;
}

std::optional<std::vector<float>> PCMChunkConverter::convert(std::span<const std::uint8_t> chunk) {
    auto result = convertChunk(chunk);
    if (result.status != ChunkConversion::Status::Converted) return std::nullopt;
    return std::move(result.samples);
}

std::vector<float> PCMChunkConverter::convertToFloats(std::span<const std::uint8_t> chunk) {
    return convertChunk(chunk).samples;
}

} // namespace talvora
