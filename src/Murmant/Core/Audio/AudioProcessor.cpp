#include "Murmant/Core/Audio/AudioProcessor.h"

#include "Murmant/Core/Audio/EnergyVAD.h"
#include "Murmant/Core/Constants.h"
#include "Murmant/Core/WhisperError.h"

#include "KeldrinCore/Logging.h"
#include "KeldrinCore/MLMultiArrayUtilities.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <thread>

namespace talvora::murmant {

using keldrin::Logging;
using keldrin::logText;

namespace {

// Files loaded at once by the multi-file loader.
constexpr unsigned kMaxLoaderThreads = 4;

std::string format2(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

Error loadFailed(const std::string& message) { return WhisperError::loadAudioFailed(message); }

Error tooLong(double seconds) {
    return loadFailed("The audio is too long: " + format2(seconds / 3600.0) + " hours; at most " +
                      format2(AudioProcessor::kMaxLoadSeconds / 3600.0) + " hours can be loaded");
}

// A time in seconds turned into a frame index at `rate`; false when it is not a usable time.
bool frameAt(double seconds, double rate, std::int64_t& frame) {
    const double product = seconds * rate;
    if (!std::isfinite(product) || product < 0 || product >= 9.0e18) return false;
    frame = static_cast<std::int64_t>(product);
    return true;
}

std::shared_ptr<AudioPCMBuffer> bufferFrom(const std::vector<std::vector<float>>& planes, double rate) {
    const std::uint32_t channels = static_cast<std::uint32_t>(planes.size());
    const size_t frames = planes.empty() ? 0 : planes[0].size();
    if (frames > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    auto buffer = AudioPCMBuffer::make({rate, channels}, static_cast<std::uint32_t>(frames));
    if (!buffer) return nullptr;
    for (std::uint32_t c = 0; c < channels; ++c)
        std::copy(planes[c].begin(), planes[c].end(), buffer->channelData(c));
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    return buffer;
}

float rms(const float* samples, size_t count) {
    if (count == 0) return 0.0f;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
}

float peak(const float* samples, size_t count) {
    float value = 0;
    for (size_t i = 0; i < count; ++i) value = std::max(value, std::fabs(samples[i]));
    return value;
}

} // namespace

// ---- AudioProcessing ----

AudioProcessorOutputType AudioProcessing::padOrTrim(const std::vector<float>& audioArray, int startAt,
                                                    int toLength) {
    return padOrTrimAudio(audioArray, startAt, toLength);
}

std::shared_ptr<MLMultiArray> AudioProcessing::padOrTrimAudio(const std::vector<float>& audioArray,
                                                              int startAt, int toLength, bool) {
    if (startAt < 0 || static_cast<size_t>(startAt) >= audioArray.size()) {
        Logging::error("startIndex is outside the buffer size");
        return nullptr;
    }
    if (toLength < 1) {
        Logging::error("Unable to create audio window of length", toLength);
        return nullptr;
    }
    const size_t start = static_cast<size_t>(startAt);
    const size_t end = std::min(start + static_cast<size_t>(toLength), audioArray.size());
    auto array = keldrin::makeMultiArray({toLength}, MLMultiArrayDataType::Float32);
    if (!array) {
        Logging::error("Unable to create audio window:", array.error().message);
        return nullptr;
    }
    float* out = array.value()->mutablePointer<float>();
    std::copy(audioArray.begin() + static_cast<std::ptrdiff_t>(start),
              audioArray.begin() + static_cast<std::ptrdiff_t>(end), out);
    std::fill(out + (end - start), out + toLength, 0.0f);
    return array.value();
}

// ---- Construction ----

std::shared_ptr<AudioProcessor> AudioProcessor::make(std::shared_ptr<AudioInputBackend> backend) {
    return std::shared_ptr<AudioProcessor>(new AudioProcessor(std::move(backend)));
}

AudioProcessor::AudioProcessor(std::shared_ptr<AudioInputBackend> backend) : backend_(std::move(backend)) {}

AudioProcessor::~AudioProcessor() {
    std::lock_guard guard(engineMutex_);
    stopCapture(capture_);
}

// ---- File side ----

Result<std::shared_ptr<AudioPCMBuffer>, Error>
AudioProcessor::loadAudio(const std::string& path, ChannelMode channelMode, std::optional<double> startTime,
                          std::optional<double> endTime, std::optional<std::uint32_t> maxReadFrameSize) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return fail(loadFailed("Resource path does not exist " + path));
    auto file = AudioFile::open(path);
    if (!file) return fail(file.error());
    return loadAudio(*file.value(), std::move(channelMode), startTime, endTime, maxReadFrameSize);
}

Result<std::shared_ptr<AudioPCMBuffer>, Error>
AudioProcessor::loadAudio(AudioFile& file, ChannelMode channelMode, std::optional<double> startTime,
                          std::optional<double> endTime, std::optional<std::uint32_t> maxReadFrameSize) {
    const double rate = file.fileFormat().sampleRate;
    const std::uint32_t channels = file.fileFormat().channelCount;
    const std::int64_t length = file.length();

    std::int64_t startFrame = 0;
    if (startTime && !frameAt(*startTime, rate, startFrame))
        return fail(loadFailed("Invalid start time " + logText(*startTime)));
    std::int64_t endFrame = length;
    if (endTime) {
        std::int64_t frame = 0;
        if (!frameAt(*endTime, rate, frame)) return fail(loadFailed("Invalid end time " + logText(*endTime)));
        endFrame = std::min(length, frame);
    }
    if (startFrame > length) return fail(loadFailed("Start time lies after the end of the audio"));
    if (startFrame > endFrame) return fail(loadFailed("Start time lies after the end time"));
    const std::int64_t frameCount = endFrame - startFrame;
    if (static_cast<double>(frameCount) / rate > kMaxLoadSeconds)
        return fail(tooLong(static_cast<double>(frameCount) / rate));
    if (frameCount > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return fail(loadFailed("The audio is too long to load at once"));
    file.setFramePosition(startFrame);

    std::shared_ptr<AudioPCMBuffer> buffer;
    if (rate == kSampleRate && channels == 1) {
        buffer = AudioPCMBuffer::make(file.processingFormat(), static_cast<std::uint32_t>(frameCount));
        if (!buffer) return fail(loadFailed("Unable to create audio buffer"));
        auto read = file.read(*buffer, static_cast<std::uint32_t>(frameCount));
        if (!read) return fail(loadFailed("Failed to read audio file: " + read.error().message));
    } else {
        buffer = resampleAudio(file, kSampleRate, 1, channelMode, static_cast<std::uint32_t>(frameCount),
                               maxReadFrameSize.value_or(Constants::defaultAudioReadFrameSize));
        if (!buffer) return fail(loadFailed("Failed to process audio buffer"));
    }

    if (Logging::loggingEnabled(Logging::LogLevel::debug)) {
        Logging::debug("Audio source details - Sample Rate: " + logText(rate) +
                       " Hz, Channel Count: " + logText(channels) + ", Frame Length: " + logText(length) +
                       ", Duration: " + logText(static_cast<double>(length) / rate) + "s");
        const double bufferRate = buffer->format().sampleRate;
        Logging::debug("Audio buffer details - Sample Rate: " + logText(bufferRate) +
                       " Hz, Channel Count: " + logText(buffer->format().channelCount) +
                       ", Frame Length: " + logText(buffer->frameLength()) + ", Duration: " +
                       logText(static_cast<double>(buffer->frameLength()) / bufferRate) + "s");
        Logging::logCurrentMemoryUsage("After loadAudio function");
    }
    return buffer;
}

Result<std::vector<float>, Error> AudioProcessor::loadAudioAsFloatArray(const std::string& path,
                                                                        ChannelMode channelMode,
                                                                        std::optional<double> startTime,
                                                                        std::optional<double> endTime) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return fail(loadFailed("Resource path does not exist " + path));
    auto opened = AudioFile::open(path);
    if (!opened) return fail(opened.error());
    AudioFile& file = *opened.value();
    const double duration = static_cast<double>(file.length()) / file.fileFormat().sampleRate;
    const double effectiveEnd = endTime ? std::min(duration, *endTime) : duration;
    double t = startTime.value_or(0.0);
    if (!std::isfinite(t) || t < 0) return fail(loadFailed("Invalid start time " + logText(t)));
    if (effectiveEnd - t > kMaxLoadSeconds) return fail(tooLong(effectiveEnd - t));
    std::vector<float> samples;
    while (t < effectiveEnd) {
        const double chunkEnd = std::min(t + kFloatArrayChunkSeconds, effectiveEnd);
        auto buffer = loadAudio(file, channelMode, t, chunkEnd);
        if (!buffer) return fail(buffer.error());
        std::vector<float> piece = convertBufferToArray(*buffer.value(), kCopyChunk);
        samples.insert(samples.end(), piece.begin(), piece.end());
        t = chunkEnd;
    }
    return samples;
}

std::vector<Result<std::vector<float>, Error>>
AudioProcessor::loadAudio(const std::vector<std::string>& paths, ChannelMode channelMode,
                          std::stop_token stop) {
    std::vector<std::optional<Result<std::vector<float>, Error>>> slots(paths.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < paths.size(); i = next++) {
            if (stop.stop_requested()) {
                slots[i] = Result<std::vector<float>, Error>(fail(Error::cancelled()));
                continue;
            }
            slots[i] = loadAudioAsFloatArray(paths[i], channelMode, 0.0, std::nullopt);
        }
    };
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(paths.size(), kMaxLoaderThreads));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }
    std::vector<Result<std::vector<float>, Error>> results;
    results.reserve(paths.size());
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

Result<std::shared_ptr<AudioPCMBuffer>, Error> AudioProcessor::loadAudioAsync(const std::string& path) {
    return loadAudio(path, ChannelMode::sumChannels(), 0.0, std::nullopt, std::nullopt);
}

std::shared_ptr<AudioPCMBuffer> AudioProcessor::resampleAudio(AudioFile& file, double sampleRate,
                                                              std::uint32_t channelCount,
                                                              ChannelMode channelMode,
                                                              std::optional<std::uint32_t> frameCount,
                                                              std::uint32_t maxReadFrameSize) {
    const double inputRate = file.fileFormat().sampleRate;
    const std::int64_t startPosition = file.framePosition();
    const std::int64_t total = frameCount ? static_cast<std::int64_t>(*frameCount) : file.length();
    const std::int64_t endPosition = std::min(startPosition + total, file.length());

    const AudioFormat outputFormat{sampleRate, channelCount};
    if (!outputFormat.isValid()) {
        Logging::error("Failed to create output audio format");
        return nullptr;
    }
    Logging::debug("Resampling " + format2(static_cast<double>(total) / inputRate) + " seconds of audio");
    // Room for the frames the file holds, not for what was asked: a range past the end costs nothing.
    const double capacity =
        sampleRate *
        (static_cast<double>(std::max<std::int64_t>(endPosition - startPosition, 0)) / inputRate);
    std::shared_ptr<AudioPCMBuffer> output;
    if (capacity >= 0 && capacity <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        output = AudioPCMBuffer::make(outputFormat, static_cast<std::uint32_t>(capacity));
    if (!output) {
        Logging::error("Failed to create output buffer");
        return nullptr;
    }
    if (maxReadFrameSize == 0) maxReadFrameSize = Constants::defaultAudioReadFrameSize;
    const std::uint32_t block = static_cast<std::uint32_t>(
        std::min<std::int64_t>(maxReadFrameSize, std::max<std::int64_t>(total, 1)));
    auto readBuffer = AudioPCMBuffer::make(file.processingFormat(), block);
    if (!readBuffer) {
        Logging::error("Failed to create read buffer");
        return nullptr;
    }
    if (startPosition >= endPosition) return output;

    // One converter for the whole range: its filter state runs on across the blocks.
    std::unique_ptr<AudioConverter> converter;
    std::vector<std::vector<float>> planes;
    auto append = [&](bool final) {
        if (final && converter) converter->flush(planes);
        if (planes.empty() || planes[0].empty()) return true;
        auto piece = bufferFrom(planes, sampleRate);
        planes.clear();
        if (!piece || !output->appendContents(*piece)) {
            Logging::error("Failed to append audio chunk");
            return false;
        }
        return true;
    };
    std::int64_t position = file.framePosition();
    while (position < endPosition) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(block, endPosition - position));
        Logging::debug("Resampling " + format2(static_cast<double>(position) / inputRate) + "s - " +
                       format2(static_cast<double>(position + n) / inputRate) + "s");
        auto read = file.read(*readBuffer, n);
        if (!read || readBuffer->frameLength() == 0) {
            Logging::error("Error reading audio file: " +
                           (read ? std::string("no frames could be read") : read.error().message));
            return nullptr;
        }
        auto mono = convertToMono(readBuffer, channelMode);
        if (!mono) {
            Logging::error("Failed to process audio channels");
            return nullptr;
        }
        if (!converter) converter = AudioConverter::make(mono->format(), outputFormat);
        if (!converter) {
            Logging::error("Failed to resample audio chunk");
            return nullptr;
        }
        converter->process(*mono, planes);
        if (!append(false)) return nullptr;
        position = file.framePosition();
    }
    if (!append(true)) return nullptr;
    return output;
}

std::shared_ptr<AudioPCMBuffer> AudioProcessor::resampleAudio(const AudioPCMBuffer& buffer, double sampleRate,
                                                              std::uint32_t channelCount) {
    const AudioFormat outputFormat{sampleRate, channelCount};
    if (!outputFormat.isValid()) {
        Logging::error("Failed to create output audio format");
        return nullptr;
    }
    auto converter = AudioConverter::make(buffer.format(), outputFormat);
    if (!converter) {
        Logging::error("Failed to create audio converter");
        return nullptr;
    }
    auto converted = resampleBuffer(buffer, *converter);
    if (!converted) {
        Logging::error("Failed to resample buffer: " + converted.error().message);
        return nullptr;
    }
    // A converter of its own: what it still holds belongs to this buffer.
    std::vector<std::vector<float>> rest;
    converter->flush(rest);
    if (!rest.empty() && !rest[0].empty()) {
        auto tail = bufferFrom(rest, sampleRate);
        auto whole =
            tail ? AudioPCMBuffer::make(outputFormat, converted.value()->frameLength() + tail->frameLength())
                 : nullptr;
        if (!whole || !whole->appendContents(*converted.value()) || !whole->appendContents(*tail)) {
            Logging::error("Failed to resample buffer: Failed to create converted buffer");
            return nullptr;
        }
        return whole;
    }
    return converted.value();
}

Result<std::shared_ptr<AudioPCMBuffer>, Error> AudioProcessor::resampleBuffer(const AudioPCMBuffer& buffer,
                                                                              AudioConverter& converter) {
    if (!(buffer.format() == converter.inputFormat()))
        return fail(WhisperError::audioProcessingFailed(
            "Error converting audio: the buffer's format is not the converter's input format"));
    std::vector<std::vector<float>> planes;
    converter.process(buffer, planes);
    planes.resize(converter.outputFormat().channelCount);
    auto output = bufferFrom(planes, converter.outputFormat().sampleRate);
    if (!output) return fail(WhisperError::audioProcessingFailed("Failed to create converted buffer"));
    return output;
}

std::shared_ptr<AudioPCMBuffer> AudioProcessor::convertToMono(const std::shared_ptr<AudioPCMBuffer>& buffer,
                                                              const ChannelMode& mode) {
    if (!buffer) return nullptr;
    const std::uint32_t channels = buffer->format().channelCount;
    if (channels < 2) return buffer;
    auto mono = AudioPCMBuffer::make({buffer->format().sampleRate, 1}, buffer->frameCapacity());
    if (!mono) {
        Logging::error("Failed to create mono buffer.");
        return nullptr;
    }
    const std::uint32_t frames = buffer->frameLength();
    mono->setFrameLength(frames);
    float* out = mono->channelData(0);
    std::fill(out, out + frames, 0.0f);

    if (mode.kind == ChannelMode::Kind::specificChannel) {
        const int index = mode.channel;
        const std::uint32_t source = index >= 0 && static_cast<std::uint32_t>(index) < channels
                                         ? static_cast<std::uint32_t>(index)
                                         : 0;
        std::copy(buffer->channelData(source), buffer->channelData(source) + frames, out);
        return mono;
    }
    std::vector<std::uint32_t> chosen;
    if (!mode.channels || mode.channels->empty()) {
        for (std::uint32_t c = 0; c < channels; ++c) chosen.push_back(c);
    } else {
        for (int index : *mode.channels) {
            if (index >= 0 && static_cast<std::uint32_t>(index) < channels)
                chosen.push_back(static_cast<std::uint32_t>(index));
        }
    }
    if (chosen.empty()) {
        std::copy(buffer->channelData(0), buffer->channelData(0) + frames, out);
        Logging::debug("No valid channel indices provided, defaulting to first channel");
        return mono;
    }
    float loudest = 0;
    for (std::uint32_t c : chosen) {
        const float* samples = buffer->channelData(c);
        loudest = std::max(loudest, peak(samples, frames));
        for (std::uint32_t f = 0; f < frames; ++f) out[f] += samples[f];
    }
    // The mix peaks where the loudest chosen channel did.
    const float sumPeak = peak(out, frames);
    const float scale = loudest / std::max(sumPeak, 0.0001f);
    for (std::uint32_t f = 0; f < frames; ++f) out[f] *= scale;
    return mono;
}

std::vector<float> AudioProcessor::convertBufferToArray(AudioPCMBuffer& buffer, std::uint32_t chunkSize) {
    std::vector<float> samples;
    const std::uint32_t frames = buffer.frameLength();
    if (buffer.format().channelCount == 0 || frames == 0) return samples;
    if (chunkSize == 0) chunkSize = kCopyChunk;
    samples.reserve(frames);
    float* source = buffer.channelData(0);
    for (std::uint32_t offset = 0; offset < frames; offset += chunkSize) {
        const std::uint32_t n = std::min(chunkSize, frames - offset);
        samples.insert(samples.end(), source + offset, source + offset + n);
        // Cleared once copied, as the loaders have always done with their scratch buffers.
        std::fill(source + offset, source + offset + n, 0.0f);
        if (frames - offset <= chunkSize) break;
    }
    return samples;
}

std::optional<WaveformImage> AudioProcessor::createWaveformImage(const std::vector<float>& samples,
                                                                 double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 1e6 ||
        height > 1e6)
        return std::nullopt;
    WaveformImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    if (samples.size() < pixels) return std::nullopt;
    image.pixels.resize(pixels * 4);
    std::memcpy(image.pixels.data(), samples.data(), pixels * 4);
    return image;
}

// ---- Energy ----

float AudioProcessor::calculateAverageEnergy(const std::vector<float>& samples) {
    return rms(samples.data(), samples.size());
}

AudioEnergy AudioProcessor::calculateEnergy(const std::vector<float>& samples) {
    AudioEnergy energy;
    energy.avg = rms(samples.data(), samples.size());
    energy.max = peak(samples.data(), samples.size());
    float smallest = samples.empty() ? 0.0f : std::numeric_limits<float>::infinity();
    for (float sample : samples) smallest = std::min(smallest, std::fabs(sample));
    energy.min = smallest;
    return energy;
}

float AudioProcessor::calculateRelativeEnergy(const std::vector<float>& samples,
                                              std::optional<float> reference) {
    const float level = 20.0f * std::log10(calculateAverageEnergy(samples));
    const float floor = reference ? 20.0f * std::log10(std::max(*reference, 1e-8f)) : -60.0f;
    const float quotient = (level - floor) / (0.0f - floor);
    if (std::isnan(quotient)) return 0.0f;
    return std::clamp(quotient, 0.0f, 1.0f);
}

bool AudioProcessor::isVoiceDetected(const std::vector<float>& relativeEnergies, float nextBufferInSeconds,
                                     float silenceThreshold) {
    const float tenths = nextBufferInSeconds / 0.1f;
    std::int64_t n = 0;
    if (std::isnan(tenths) || tenths <= 0) {
        n = 0;
    } else if (tenths >= static_cast<float>(relativeEnergies.size())) {
        n = static_cast<std::int64_t>(relativeEnergies.size());
    } else {
        n = static_cast<std::int64_t>(tenths);
    }
    const size_t taken = std::min(static_cast<size_t>(n), relativeEnergies.size());
    const auto last = relativeEnergies.end() - static_cast<std::ptrdiff_t>(taken);
    const size_t looked = std::min(taken, std::max<size_t>(taken >= 10 ? taken - 10 : 0, 10));
    return std::any_of(last, last + static_cast<std::ptrdiff_t>(looked),
                       [&](float energy) { return energy > silenceThreshold; });
}

std::vector<bool> AudioProcessor::calculateVoiceActivityInChunks(const std::vector<float>& samples,
                                                                 int chunkCount, int frameLengthSamples,
                                                                 int frameOverlapSamples,
                                                                 float energyThreshold) {
    std::vector<bool> active;
    if (chunkCount <= 0) return active;
    active.reserve(static_cast<size_t>(chunkCount));
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    const std::int64_t length = std::max(frameLengthSamples, 0);
    const std::int64_t reach = length + std::max(frameOverlapSamples, 0);
    for (int i = 0; i < chunkCount; ++i) {
        const std::int64_t start = static_cast<std::int64_t>(i) * length;
        if (start >= count) {
            active.push_back(false);
            continue;
        }
        const std::int64_t end = std::min(start + reach, count);
        active.push_back(rms(samples.data() + start, static_cast<size_t>(end - start)) > energyThreshold);
    }
    return active;
}

std::vector<std::pair<int, int>> AudioProcessor::calculateNonSilentChunks(const std::vector<float>& samples) {
    EnergyVAD vad(kSampleRate, 1600, 0, 0.02f);
    return vad.calculateActiveChunks(samples);
}

// ---- Live side ----

std::vector<float> AudioProcessor::audioSamples() const {
    std::lock_guard guard(stateMutex_);
    return audioSamples_;
}

void AudioProcessor::purgeAudioSamples(int keepingLast) {
    std::lock_guard guard(stateMutex_);
    const size_t keep = static_cast<size_t>(std::max(keepingLast, 0));
    if (audioSamples_.size() > keep)
        audioSamples_.erase(audioSamples_.begin(), audioSamples_.end() - static_cast<std::ptrdiff_t>(keep));
}

std::vector<float> AudioProcessor::relativeEnergy() const {
    std::lock_guard guard(stateMutex_);
    std::vector<float> out;
    out.reserve(audioEnergy_.size());
    for (const AudioEnergy& energy : audioEnergy_) out.push_back(energy.rel);
    return out;
}

int AudioProcessor::relativeEnergyWindow() const {
    std::lock_guard guard(stateMutex_);
    return relativeEnergyWindow_;
}

void AudioProcessor::setRelativeEnergyWindow(int window) {
    std::lock_guard guard(stateMutex_);
    relativeEnergyWindow_ = window;
}

std::vector<AudioEnergy> AudioProcessor::audioEnergy() const {
    std::lock_guard guard(stateMutex_);
    return audioEnergy_;
}

std::uint32_t AudioProcessor::minBufferLength() const {
    std::lock_guard guard(stateMutex_);
    return minBufferLength_;
}

void AudioProcessor::setMinBufferLength(std::uint32_t frames) {
    std::lock_guard guard(stateMutex_);
    minBufferLength_ = std::max<std::uint32_t>(frames, 1);
}

bool AudioProcessor::isInputSuppressed() const {
    std::lock_guard guard(stateMutex_);
    return inputSuppressed_;
}

void AudioProcessor::setInputSuppressed(bool suppressed) {
    std::lock_guard guard(stateMutex_);
    inputSuppressed_ = suppressed;
}

AudioBufferCallback AudioProcessor::audioBufferCallback() const {
    std::lock_guard guard(stateMutex_);
    return audioBufferCallback_;
}

void AudioProcessor::setAudioBufferCallback(AudioBufferCallback callback) {
    std::lock_guard guard(stateMutex_);
    audioBufferCallback_ = std::move(callback);
}

bool AudioProcessor::isCapturing() const {
    std::lock_guard guard(engineMutex_);
    return capture_.engine != nullptr;
}

void AudioProcessor::suppressInputIfNeeded(std::vector<float>& samples) const {
    if (isInputSuppressed()) std::fill(samples.begin(), samples.end(), 0.0f);
}

void AudioProcessor::processBuffer(const std::vector<float>& samples) {
    AudioBufferCallback callback;
    {
        std::lock_guard guard(stateMutex_);
        audioSamples_.insert(audioSamples_.end(), samples.begin(), samples.end());
        // The floor is the quietest of the last 20 buffers before this one.
        std::optional<float> reference;
        const size_t from = audioEnergy_.size() > 20 ? audioEnergy_.size() - 20 : 0;
        for (size_t i = from; i < audioEnergy_.size(); ++i)
            reference =
                std::min(reference.value_or(std::numeric_limits<float>::infinity()), audioEnergy_[i].avg);
        AudioEnergy energy = calculateEnergy(samples);
        // Without earlier buffers the floor is +infinity and the relative energy 0.
        energy.rel = reference ? calculateRelativeEnergy(samples, reference) : 0.0f;
        audioEnergy_.push_back(energy);
        callback = audioBufferCallback_;
        const std::uint64_t cadence = static_cast<std::uint64_t>(minBufferLength_) *
                                      static_cast<std::uint64_t>(std::max(relativeEnergyWindow_, 1));
        if (Logging::loggingEnabled(Logging::LogLevel::debug) && cadence > 0 &&
            audioSamples_.size() % cadence == 0) {
            Logging::debug("Current audio size: " + logText(audioSamples_.size()) +
                           " samples, most recent buffer: " + logText(samples.size()) +
                           " samples, most recent energy: (" + logText(energy.rel) + ", " +
                           logText(energy.avg) + ", " + logText(energy.max) + ", " + logText(energy.min) +
                           ")");
        }
    }
    if (callback) callback(samples);
}

Result<AudioProcessor::Capture, Error>
AudioProcessor::setupEngine(std::optional<AudioDeviceID> inputDeviceID) {
    if (!backend_) return fail(WhisperError::microphoneUnavailable("No audio input is available"));
    Capture capture;
    capture.engine = backend_->makeEngine();
    if (!capture.engine) return fail(WhisperError::microphoneUnavailable("No audio input is available"));
    if (inputDeviceID) {
        auto assigned = capture.engine->setInputDevice(*inputDeviceID);
        if (!assigned) {
            Logging::error("Error setting Audio Unit property: " + assigned.error().message);
        } else {
            Logging::info("Successfully set input device.");
        }
    }
    const AudioFormat hardware = capture.engine->inputFormat();
    const AudioFormat nodeFormat{hardware.sampleRate, hardware.channelCount};
    if (!nodeFormat.isValid())
        return fail(WhisperError::audioProcessingFailed("Failed to create node format"));
    const AudioFormat target{static_cast<double>(kSampleRate), 1};
    std::shared_ptr<AudioConverter> converter = AudioConverter::make(nodeFormat, target);
    if (!converter) return fail(WhisperError::audioProcessingFailed("Failed to create audio converter"));

    std::weak_ptr<AudioProcessor> weak = weak_from_this();
    capture.engine->installTap(
        minBufferLength(), nodeFormat, [weak, converter](const AudioPCMBuffer& buffer) {
            auto self = weak.lock();
            if (!self) return;
            std::vector<float> samples;
            if (buffer.format().sampleRate != kSampleRate) {
                auto converted = resampleBuffer(buffer, *converter);
                if (!converted) {
                    Logging::error("Failed to resample buffer: " + converted.error().message);
                    return;
                }
                samples = convertBufferToArray(*converted.value(), kCopyChunk);
            } else {
                // Already at 16 kHz: the first channel as it is.
                const float* first = buffer.channelData(0);
                samples.assign(first, first + buffer.frameLength());
            }
            self->suppressInputIfNeeded(samples);
            self->processBuffer(samples);
        });
    auto started = capture.engine->start();
    if (!started) {
        capture.engine->removeTap();
        return fail(started.error());
    }
    return capture;
}

void AudioProcessor::stopCapture(Capture& capture) {
    if (!capture.engine) return;
    capture.engine->removeTap();
    capture.engine->stop();
    capture.engine.reset();
}

Result<void, Error> AudioProcessor::startRecordingLive(std::optional<AudioDeviceID> inputDeviceID,
                                                       AudioBufferCallback callback) {
    {
        std::lock_guard guard(stateMutex_);
        audioSamples_.clear();
        audioEnergy_.clear();
    }
    std::lock_guard guard(engineMutex_);
    auto capture = setupEngine(inputDeviceID);
    if (!capture) return fail(capture.error());
    // A previous engine is stopped first so that it cannot deliver into the new recording.
    stopCapture(capture_);
    capture_ = std::move(capture).value();
    setAudioBufferCallback(std::move(callback));
    lastInputDevice_ = inputDeviceID;
    return {};
}

std::shared_ptr<AudioSampleStream>
AudioProcessor::startStreamingRecordingLive(std::optional<AudioDeviceID> inputDeviceID) {
    auto stream = std::make_shared<AudioSampleStream>();
    std::weak_ptr<AudioProcessor> weak = weak_from_this();
    stream->setTerminationHandler([weak] {
        if (auto self = weak.lock()) {
            self->setAudioBufferCallback({});
            self->stopRecording();
        }
    });
    std::weak_ptr<AudioSampleStream> weakStream = stream;
    auto started = startRecordingLive(inputDeviceID, [weakStream](const std::vector<float>& samples) {
        if (auto target = weakStream.lock()) target->yield(samples);
    });
    if (!started) stream->finish(started.error());
    return stream;
}

void AudioProcessor::pauseRecording() {
    std::lock_guard guard(engineMutex_);
    if (capture_.engine) capture_.engine->pause();
}

void AudioProcessor::stopRecording() {
    std::lock_guard guard(engineMutex_);
    stopCapture(capture_);
}

Result<void, Error> AudioProcessor::resumeRecordingLive(std::optional<AudioDeviceID> inputDeviceID,
                                                        AudioBufferCallback callback) {
    std::lock_guard guard(engineMutex_);
    if (inputDeviceID == lastInputDevice_) {
        if (capture_.engine) {
            auto started = capture_.engine->start();
            if (!started) return fail(started.error());
        }
    } else {
        auto capture = setupEngine(inputDeviceID);
        if (!capture) return fail(capture.error());
        stopCapture(capture_);
        capture_ = std::move(capture).value();
    }
    if (callback) setAudioBufferCallback(std::move(callback));
    return {};
}

bool AudioProcessor::requestRecordPermission() const {
    if (!backend_) {
        Logging::error("Microphone access denied");
        return false;
    }
    return backend_->requestRecordPermission();
}

std::vector<AudioDevice> AudioProcessor::getAudioDevices() const {
    if (!backend_) return {};
    return backend_->inputDevices();
}

} // namespace talvora::murmant
