#include "Murmant/Core/Audio/WavFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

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

// Reads up to `count` bytes at `offset` into `out`; returns how many it read.
using ByteSource = std::function<size_t(std::uint64_t offset, size_t count, std::uint8_t* out)>;

// Walks the chunk headers up to the data chunk; only the headers and the format chunk are read.
Result<WavLayout, Error> walkChunks(const ByteSource& source, std::uint64_t size) {
    std::uint8_t header[12];
    if (size < 12 || source(0, 12, header) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return fail(invalid("no RIFF WAVE header"));
    bool haveFormat = false;
    WavLayout layout;
    std::uint64_t pos = 12;
    while (pos + 8 <= size) {
        std::uint8_t chunk[8];
        if (source(pos, 8, chunk) != 8) break;
        const std::uint64_t declared = get32(chunk + 4);
        const std::uint64_t body = pos + 8;
        const std::uint64_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (declared < 16 || declared > available) return fail(invalid("its format chunk is damaged"));
            std::uint8_t format[40] = {};
            const size_t wanted = static_cast<size_t>(std::min<std::uint64_t>(declared, 40));
            if (source(body, wanted, format) != wanted) return fail(invalid("its format chunk is damaged"));
            layout.formatTag = get16(format);
            layout.channels = get16(format + 2);
            layout.sampleRate = get32(format + 4);
            layout.bitsPerSample = get16(format + 14);
            if (layout.formatTag == 0xFFFE) {
                if (declared < 40) return fail(invalid("its extensible format chunk is too short"));
                layout.formatTag = get16(format + 24); // first two bytes of the sub-format GUID
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return fail(invalid("the data comes before the format"));
            if (layout.channels == 0) return fail(invalid("it has no channels"));
            if (layout.sampleRate == 0) return fail(invalid("its sample rate is 0"));
            const bool isFloat = layout.formatTag == 3;
            const std::uint16_t bits = layout.bitsPerSample;
            if (layout.formatTag != 1 && layout.formatTag != 3)
                return fail(invalid("it does not hold linear PCM"));
            if (isFloat && bits != 32 && bits != 64)
                return fail(invalid("its float samples are not 32 or 64 bits"));
            if (!isFloat && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return fail(invalid("its samples are not 8, 16, 24 or 32 bits"));
            // Sizes past the end (an unfinished file) read what is there.
            layout.dataOffset = body;
            layout.frameCount = std::min<std::uint64_t>(declared, available) / layout.bytesPerFrame();
            return layout;
        }
        // Chunks are padded to an even length.
        const std::uint64_t next = body + declared + (declared & 1);
        if (next > size) break;
        pos = next;
    }
    return fail(invalid(haveFormat ? "it has no data chunk" : "it has no format chunk"));
}

Error unreadable(const std::filesystem::path& path, int code, const std::string& reason) {
    return Error(WavFileReader::kErrorDomain, code,
                 "Could not read the audio file \"" + path.filename().string() + "\"" + reason + ".");
}

} // namespace

Result<WavAudio, Error> WavFileReader::read(const std::filesystem::path& path, std::uint64_t maxBytes) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(unreadable(path, ec.value(), ": " + ec.message()));
    if (size > maxBytes)
        return fail(Error(kErrorDomain, EFBIG,
                          "The audio file \"" + path.filename().string() + "\" is too large to read."));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return fail(unreadable(path, EIO, ""));
    return parse(bytes);
}

Result<WavLayout, Error> WavFileReader::readLayout(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(unreadable(path, EISDIR, ": it is a folder"));
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(unreadable(path, ec.value(), ": " + ec.message()));
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(unreadable(path, EIO, ""));
    ByteSource source = [&in](std::uint64_t offset, size_t count, std::uint8_t* out) -> size_t {
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in) return 0;
        in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
        return static_cast<size_t>(in.gcount());
    };
    return walkChunks(source, size);
}

Result<WavAudio, Error> WavFileReader::parse(const std::vector<std::uint8_t>& bytes) {
    ByteSource source = [&bytes](std::uint64_t offset, size_t count, std::uint8_t* out) -> size_t {
        if (offset >= bytes.size()) return 0;
        const size_t n = static_cast<size_t>(std::min<std::uint64_t>(count, bytes.size() - offset));
        std::memcpy(out, bytes.data() + offset, n);
        return n;
    };
    auto found = walkChunks(source, bytes.size());
    if (!found) return fail(found.error());
    const WavLayout& layout = found.value();
    const std::uint16_t bits = layout.bitsPerSample;
    const size_t inFrameBytes = layout.bytesPerFrame();
    AudioStreamFormat format;
    format.sampleRate = layout.sampleRate;
    format.channelCount = layout.channels;
    format.interleaved = true;
    const std::uint64_t frames = layout.frameCount;
    const std::uint8_t* src = bytes.data() + layout.dataOffset;
    WavAudio audio;
    audio.frameCount = frames;
    const std::uint64_t samples = frames * layout.channels;
    if (layout.formatTag == 3) {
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

void WavFileReader::decodeFrames(const WavLayout& layout, const std::uint8_t* stored, std::uint64_t frames,
                                 float* const* planes) {
    const std::uint32_t channels = layout.channels;
    const std::uint32_t bytes = layout.bitsPerSample / 8;
    const bool isFloat = layout.formatTag == 3;
    for (std::uint64_t f = 0; f < frames; ++f) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::uint8_t* p = stored + (f * channels + c) * bytes;
            float value = 0;
            if (isFloat && bytes == 4) {
                std::memcpy(&value, p, 4);
            } else if (isFloat) {
                double v;
                std::memcpy(&v, p, 8);
                value = static_cast<float>(v);
            } else if (bytes == 1) {
                value = static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
            } else if (bytes == 2) {
                std::int16_t v;
                std::memcpy(&v, p, 2);
                value = static_cast<float>(v) / 32768.0f;
            } else if (bytes == 3) {
                const std::int32_t v = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                                 (static_cast<std::uint32_t>(p[1]) << 16) |
                                                                 (static_cast<std::uint32_t>(p[2]) << 24));
                value = static_cast<float>(static_cast<double>(v) / 2147483648.0);
            } else {
                std::int32_t v;
                std::memcpy(&v, p, 4);
                value = static_cast<float>(static_cast<double>(v) / 2147483648.0);
            }
            planes[c][f] = value;
        }
    }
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
