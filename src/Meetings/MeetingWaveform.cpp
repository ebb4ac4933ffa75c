#include "Meetings/MeetingWaveform.h"

#include "Transcription/WavFileReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>

namespace talvora::meetingWaveform {

namespace {
constexpr std::uint64_t kChunkFrames = 65536;
}

double fileSeconds(const std::filesystem::path& file) {
    auto layout = WavFileReader::readLayout(file);
    if (!layout || layout->sampleRate == 0) return 0;
    return static_cast<double>(layout->frameCount) / layout->sampleRate;
}

std::optional<std::vector<float>> sample(const std::filesystem::path& file, int buckets) {
    auto layout = WavFileReader::readLayout(file);
    if (!layout || layout->channels == 0 || layout->bytesPerFrame() == 0) return std::nullopt;
    const std::uint64_t total = layout->frameCount;
    if (total == 0 || buckets <= 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(layout->dataOffset))) return std::nullopt;

    const std::uint64_t per = std::max<std::uint64_t>(1, total / static_cast<std::uint64_t>(buckets));
    const std::uint32_t frameBytes = layout->bytesPerFrame();
    // The recorder's own format (16-bit integers) is measured on the stored samples; every other format
    // is decoded to floats first.
    const bool int16 =
        layout->formatTag == 1 && layout->bitsPerSample == 16 && std::endian::native == std::endian::little;
    const std::uint32_t channelCount = layout->channels;
    std::vector<std::int16_t> words(int16 ? kChunkFrames * channelCount : 0);
    std::vector<std::uint8_t> stored(int16 ? 0 : kChunkFrames * frameBytes);
    std::vector<std::vector<float>> channels(int16 ? 0 : channelCount, std::vector<float>(kChunkFrames));
    std::vector<float*> planes;
    for (auto& channel : channels) planes.push_back(channel.data());

    std::vector<float> peaks;
    peaks.reserve(static_cast<size_t>((total + per - 1) / per));
    float current = 0;
    float top = 0.0001f;
    std::uint64_t bucket = 0;
    std::uint64_t offset = 0;
    while (offset < total) {
        const std::uint64_t frames = std::min(kChunkFrames, total - offset);
        char* target = int16 ? reinterpret_cast<char*>(words.data()) : reinterpret_cast<char*>(stored.data());
        in.read(target, static_cast<std::streamsize>(frames * frameBytes));
        // The header promised these frames; a file cut short meanwhile is a read failure.
        if (static_cast<std::uint64_t>(in.gcount()) != frames * frameBytes) return std::nullopt;
        if (!int16) WavFileReader::decodeFrames(*layout, stored.data(), frames, planes.data());
        std::uint64_t frame = 0;
        while (frame < frames) {
            const std::uint64_t index = (offset + frame) / per;
            if (index != bucket) {
                peaks.push_back(current);
                top = std::max(top, current);
                current = 0;
                bucket = index;
            }
            // The rest of this bucket within the chunk, without a division per frame.
            const std::uint64_t end = std::min(frames, (index + 1) * per - offset);
            if (int16) {
                int peak = 0;
                for (; frame < end; ++frame) {
                    const int value = words[frame * channelCount];
                    peak = std::max(peak, value < 0 ? -value : value);
                }
                current = std::max(current, static_cast<float>(peak) / 32768.0f);
            } else {
                const float* first = planes[0];
                for (; frame < end; ++frame) current = std::max(current, std::fabs(first[frame]));
            }
        }
        offset += frames;
    }
    peaks.push_back(current);
    top = std::max(top, current);
    for (auto& peak : peaks) peak = std::min(1.0f, peak / top * 0.92f + 0.06f);
    return peaks;
}

} // namespace talvora::meetingWaveform
