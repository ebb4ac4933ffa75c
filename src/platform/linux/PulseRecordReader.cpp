#include "platform/linux/PulseRecordReader.h"

#include "platform/linux/QtScheduler.h"

#include <pulse/sample.h>
#include <pulse/stream.h>

namespace talvora {

AudioStreamFormat audioFormatOf(const pa_sample_spec& sampleSpec) {
    AudioStreamFormat format;
    switch (sampleSpec.format) {
    case PA_SAMPLE_S16LE: format.sampleType = AudioSampleType::Int16; break;
    case PA_SAMPLE_FLOAT32LE: format.sampleType = AudioSampleType::Float32; break;
    case PA_SAMPLE_S32LE: format.sampleType = AudioSampleType::Int32; break;
    default:
        format.sampleType = AudioSampleType::Other;
        if (const char* name = pa_sample_format_to_string(sampleSpec.format)) format.encodingName = name;
        break;
    }
    format.sampleRate = sampleSpec.rate;
    format.channelCount = sampleSpec.channels;
    format.interleaved = true;
    return format;
}

std::size_t PulseRecordReader::prepare(pa_stream* stream) {
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream);
    const std::size_t frameBytes = sampleSpec ? pa_frame_size(sampleSpec) : 0;
    if (frameBytes == 0 || sampleSpec->rate == 0) return 0;
    if (!origin_) {
        double waiting = 0;
        if (waiting_ == Waiting::heardBefore)
            waiting = static_cast<double>(pa_stream_readable_size(stream) / frameBytes) / sampleSpec->rate;
        origin_ = QtScheduler::steadyNow() - waiting - static_cast<double>(framesRead_) / sampleSpec->rate;
    }
    return frameBytes;
}

std::optional<AudioSampleBuffer> PulseRecordReader::next(pa_stream* stream, std::size_t frameBytes,
                                                         bool wanted) {
    if (pa_stream_readable_size(stream) == 0) return std::nullopt;
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return std::nullopt;
    AudioSampleBuffer buffer;
    if (frameBytes > 0) {
        const pa_sample_spec& sampleSpec = *pa_stream_get_sample_spec(stream);
        const std::size_t frames = bytes / frameBytes;
        if (wanted) {
            buffer.format = audioFormatOf(sampleSpec);
            buffer.frameCount = static_cast<std::uint32_t>(frames);
            const std::size_t used = frames * frameBytes;
            if (data)
                buffer.data.assign(static_cast<const std::uint8_t*>(data),
                                   static_cast<const std::uint8_t*>(data) + used);
            else
                buffer.data.assign(used, 0);
            buffer.captureTime = *origin_ + static_cast<double>(framesRead_) / sampleSpec.rate;
        }
        framesRead_ += frames;
    }
    pa_stream_drop(stream);
    return buffer;
}

} // namespace talvora
