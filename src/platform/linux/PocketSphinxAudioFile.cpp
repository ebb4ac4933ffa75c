#include "platform/linux/PocketSphinxAudioFile.h"

#include "Transcription/WavFileReader.h"

#include <cmath>

namespace talvora {

PocketSphinxAudioFile::PocketSphinxAudioFile(std::filesystem::path path, std::vector<float> samples,
                                             double sampleRate)
    : path_(std::move(path)), samples_(std::move(samples)), sampleRate_(sampleRate) {}

Result<std::shared_ptr<PocketSphinxAudioFile>, Error>
PocketSphinxAudioFile::open(const std::filesystem::path& path) {
    auto audio = WavFileReader::read(path);
    if (!audio) return fail(audio.error());
    const double rate = audio->format.sampleRate;
    // The resampler works in whole hertz, within what audio files use.
    if (!std::isfinite(rate) || rate < 1000.0 || rate > 768000.0 || rate != std::floor(rate))
        return fail(OnDeviceSpeechError::make(OnDeviceSpeechError::UnreadableAudioFile,
                                              "The audio file has an unusable sample rate."));
    return std::make_shared<PocketSphinxAudioFile>(path, audio->monoFloatSamples(), rate);
}

} // namespace talvora
