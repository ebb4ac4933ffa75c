#include "Transcription/WhisperAudio.h"

#include "Murmant/Core/Audio/AudioConverter.h"
#include "Murmant/Core/Audio/AudioFile.h"
#include "Transcription/TranscriptionEngine.h"

#include <cmath>
#include <new>

namespace talvora {

Result<std::vector<float>, Error> WhisperAudio::samples(const std::filesystem::path& file) {
    using murmant::AudioFormat;
    using murmant::AudioPCMBuffer;
    const Error unavailable = TranscriptionEngineError::engineUnavailable(TranscriptionEngineID::Whisper);

    auto opened = murmant::AudioFile::open(file);
    if (!opened) return fail(opened.error());
    murmant::AudioFile& audio = **opened;
    const AudioFormat source = audio.processingFormat();
    const AudioFormat target{16000, 1};
    if (audio.length() < 0 || static_cast<std::uint64_t>(audio.length()) > kMaxFrames)
        return fail(WhisperAudioError::tooLong());
    const auto frames = static_cast<std::uint32_t>(audio.length());
    if (source.sampleRate > 0 && std::ceil(static_cast<double>(frames) * target.sampleRate /
                                           source.sampleRate) > static_cast<double>(kMaxFrames))
        return fail(WhisperAudioError::tooLong());

    std::shared_ptr<AudioPCMBuffer> input;
    try {
        input = AudioPCMBuffer::make(source, frames);
    } catch (const std::bad_alloc&) {
        input.reset();
    }
    if (!input) return fail(unavailable);
    if (auto read = audio.read(*input, frames); !read) return fail(read.error());

    if (source == target) {
        const float* first = input->channelData(0);
        return std::vector<float>(first, first + input->frameLength());
    }

    auto converter = murmant::AudioConverter::make(source, target);
    if (!converter) return fail(unavailable);
    std::vector<std::vector<float>> planes(1);
    try {
        planes[0].reserve(
            static_cast<size_t>(std::max(1.0, std::ceil(static_cast<double>(input->frameLength()) *
                                                        target.sampleRate / source.sampleRate))));
        converter->process(*input, planes);
        converter->flush(planes);
    } catch (const std::bad_alloc&) {
        return fail(unavailable);
    }
    if (planes.empty()) return fail(unavailable);
    return std::move(planes[0]);
}

} // namespace talvora
