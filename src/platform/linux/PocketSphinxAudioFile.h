#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"
#include "platform/OnDeviceSpeech.h"

#include <memory>
#include <vector>

namespace talvora {

// A WAV file read for the analyser: its samples mixed down to one channel, at the file's own rate.
class PocketSphinxAudioFile : public SpeechAudioFile {
public:
    // Damaged or unsupported files give an error.
    static Result<std::shared_ptr<PocketSphinxAudioFile>, Error> open(const std::filesystem::path& path);

    PocketSphinxAudioFile(std::filesystem::path path, std::vector<float> samples, double sampleRate);

    const std::filesystem::path& path() const override { return path_; }
    std::int64_t lengthFrames() const override { return static_cast<std::int64_t>(samples_.size()); }
    double sampleRate() const override { return sampleRate_; }
    // Full scale ±1.
    const std::vector<float>& samples() const { return samples_; }

private:
    std::filesystem::path path_;
    std::vector<float> samples_;
    double sampleRate_;
};

} // namespace talvora
