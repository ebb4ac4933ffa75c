#include "Transcription/WavFileReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace talvora {

namespace {

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

Error invalid(const std::string& why) {
    return Error(WavFileReader::kErrorDomain, 1, "The audio file is not a readable WAV file: " + why + ".");
}

} // namespace

Result<WavAudio, Error> WavFileReader::read(const std::filesystem::path& path, std::uint64_t maxBytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return fail(Error(kErrorDomain, ec.value(),
                          "Could not read the audio file \"" + path.filename().string() +
                              "\": " + ec.message() + "."));
    if (size > maxBytes)
        return fail(Error(kErrorDomain, EFBIG,
                          "The audio file \"" + path.filename().string() + "\" is too large to read."));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return fail(
            Error(kErrorDomain, EIO, "Could not read the audio file \"" + path.filename().string() + "\"."));
    return parse(bytes);
}

Result<WavAudio, Error> WavFileReader::parse(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return fail(invalid("no RIFF WAVE header"));
    bool haveFormat = false;
    std::uint16_t formatTag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint8_t* chunk = &bytes[pos];
        const std::uint64_t declared = get32(chunk + 4);
        const size_t body = pos + 8;
        const size_t available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (declared < 16 || declared > available) return fail(invalid("its format chunk is damaged"));
            formatTag = get16(&bytes[body]);
            channels = get16(&bytes[body + 2]);
            rate = get32(&bytes[body + 4]);
            bits = get16(&bytes[body + 14]);
            if (formatTag == 0xFFFE) {
                if (declared < 40) return fail(invalid("its extensible format chunk is too short"));
                formatTag = get16(&bytes[body + 24]); // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return fail(invalid("the data comes before the format"));
            if (channels == 0) return fail(invalid("it has no channels"));
            if (rate == 0) return fail(invalid("its sample rate is 0"));
            AudioStreamFormat format;
            format.sampleRate = rate;
            format.channelCount = channels;
            format.interleaved = true;
            const bool isFloat = formatTag == 3;
            if (formatTag != 1 && formatTag != 3) return fail(invalid("it does not hold linear PCM"));
            if (isFloat && bits != 32 && bits != 64)
                return fail(invalid("its float samples are not 32 or 64 bits"));
            if (!isFloat && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return fail(invalid("its samples are not 8, 16, 24 or 32 bits"));
            const size_t inFrameBytes = static_cast<size_t>(channels) * (bits / 8);
            // Sizes past the end (an unfinished file) read what is there.
            const std::uint64_t length = std::min<std::uint64_t>(declared, available);
            const std::uint64_t frames = length / inFrameBytes;
            const std::uint8_t* src = &bytes[body];
            WavAudio audio;
            audio.frameCount = frames;
            const std::uint64_t samples = frames * channels;
            if (isFloat) {
                format.sampleType = bits == 32 ? AudioSampleType::Float32 : AudioSampleType::Float64;
                audio.data.assign(src, src + frames * inFrameBytes);
            } else if (bits == 16 || bits == 32) {
                format.sampleType = bits == 16 ? AudioSampleType::Int16 : AudioSampleType::Int32;
                audio.data.assign(src, src + frames * inFrameBytes);
            } else if (bits == 8) {
                format.sampleType = AudioSampleType::Int16;
                audio.data.resize(samples * 2);
                for (std::uint64_t i = 0; i < samples; ++i) {
                    const auto v = static_cast<std::int16_t>((static_cast<int>(src[i]) - 128) * 256);
                    std::memcpy(&audio.data[i * 2], &v, 2);
                }
            } else {
                format.sampleType = AudioSampleType::Int32;
                audio.data.resize(samples * 4);
                for (std::uint64_t i = 0; i < samples; ++i) {
                    const std::uint8_t* p = src + i * 3;
                    const std::uint32_t v = (static_cast<std::uint32_t>(p[0]) << 8) |
                                            (static_cast<std::uint32_t>(p[1]) << 16) |
                                            (static_cast<std::uint32_t>(p[2]) << 24);
                    std::memcpy(&audio.data[i * 4], &v, 4);
                }
            }
            audio.format = format;
            return audio;
        }
        // Chunks are padded to an even length.
        const std::uint64_t next = body + declared + (declared & 1);
        if (next > bytes.size()) break;
        pos = static_cast<size_t>(next);
    }
    return fail(invalid(haveFormat ? "it has no data chunk" : "it has no format chunk"));
}

std::vector<float> WavAudio::monoFloatSamples() const {
    std::vector<float> out(static_cast<size_t>(frameCount));
    const std::uint32_t channels = format.channelCount;
    if (channels == 0) return {};
    const std::uint8_t* p = data.data();
    for (size_t f = 0; f < out.size(); ++f) {
        double sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const size_t i = f * channels + c;
            switch (format.sampleType) {
            case AudioSampleType::Int16: {
                std::int16_t v;
                std::memcpy(&v, p + i * 2, 2);
                sum += v / 32768.0;
                break;
            }
            case AudioSampleType::Int32: {
                std::int32_t v;
                std::memcpy(&v, p + i * 4, 4);
                sum += v / 2147483648.0;
                break;
            }
            case AudioSampleType::Float32: {
                float v;
                std::memcpy(&v, p + i * 4, 4);
                sum += v;
                break;
            }
            case AudioSampleType::Float64: {
                double v;
                std::memcpy(&v, p + i * 8, 8);
                sum += v;
                break;
            }
            case AudioSampleType::Other: break;
            }
        }
        out[f] = static_cast<float>(sum / channels);
    }
    return out;
}

} // namespace talvora
