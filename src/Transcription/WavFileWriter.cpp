#include "Transcription/WavFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace talvora {

namespace {

constexpr size_t kFlushBytes = 32000; // one second of 16 kHz mono audio

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// Writes everything or reports why not; `written` counts what did reach the file.
int writeAll(int fd, const std::uint8_t* data, size_t size, size_t& written) {
    written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

int writeAllAt(int fd, const std::uint8_t* data, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

std::array<std::uint8_t, WavFileWriter::kHeaderSize>
WavFileWriter::header(std::uint32_t sampleRate, std::uint16_t channels, std::uint32_t dataBytes) {
    std::array<std::uint8_t, kHeaderSize> h{};
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * 2);
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], dataBytes > kMaxDataBytes ? 0xFFFFFFFFu : dataBytes + 36u);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    put32(&h[16], 16);
    put16(&h[20], 1); // PCM
    put16(&h[22], channels);
    put32(&h[24], sampleRate);
    put32(&h[28], sampleRate * blockAlign);
    put16(&h[32], blockAlign);
    put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], dataBytes);
    return h;
}

WavFileWriter::WavFileWriter(std::filesystem::path path, int fd, std::uint32_t sampleRate,
                             std::uint16_t channels, std::uint64_t maxDataBytes)
    : path_(std::move(path)), fd_(fd), sampleRate_(sampleRate), channels_(channels),
      maxDataBytes_(std::min(maxDataBytes, kMaxDataBytes)) {
    buffer_.reserve(kFlushBytes + 4096);
}

Error WavFileWriter::systemError(int code) const {
    return Error(kErrorDomain, code,
                 "Could not write the audio file \"" + path_.filename().string() +
                     "\": " + std::strerror(code) + ".");
}

Result<std::unique_ptr<WavFileWriter>, Error> WavFileWriter::create(const std::filesystem::path& path,
                                                                    std::uint32_t sampleRate,
                                                                    std::uint16_t channels,
                                                                    std::uint64_t maxDataBytes) {
    return createIn(AT_FDCWD, path, sampleRate, channels, maxDataBytes);
}

Result<std::unique_ptr<WavFileWriter>, Error>
WavFileWriter::createIn(int directory, const std::filesystem::path& path, std::uint32_t sampleRate,
                        std::uint16_t channels, std::uint64_t maxDataBytes) {
    if (channels == 0 || sampleRate == 0)
        return fail(Error(kErrorDomain, EINVAL,
                          "Could not create the audio file \"" + path.filename().string() +
                              "\": the format has no channels or no sample rate."));
    const std::filesystem::path name = directory == AT_FDCWD ? path : path.filename();
    int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int code = errno;
        return fail(Error(kErrorDomain, code,
                          "Could not create the audio file \"" + path.filename().string() +
                              "\": " + std::strerror(code) + "."));
    }
    std::unique_ptr<WavFileWriter> writer(new WavFileWriter(path, fd, sampleRate, channels, maxDataBytes));
    auto h = header(sampleRate, channels, 0);
    size_t written = 0;
    if (int code = writeAll(fd, h.data(), h.size(), written)) {
        writer->failed_ = true;
        return fail(writer->systemError(code));
    }
    return writer;
}

WavFileWriter::~WavFileWriter() {
    if (fd_ >= 0) (void)finish();
}

Result<void, Error> WavFileWriter::write(std::span<const std::int16_t> samples) {
    if (fd_ < 0) return fail(systemError(EBADF));
    if (failed_) return fail(systemError(EIO));
    const std::uint64_t bytes = samples.size() * 2u;
    if (acceptedBytes_ + bytes > maxDataBytes_) {
        // Refused whole; what was accepted before still reaches the file at finish().
        return fail(Error(kErrorDomain, EFBIG,
                          "Could not write the audio file \"" + path_.filename().string() +
                              "\": the file reached the largest size a WAV file can hold."));
    }
    const size_t offset = buffer_.size();
    buffer_.resize(offset + samples.size() * 2u);
    std::uint8_t* out = buffer_.data() + offset;
    for (std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        *out++ = static_cast<std::uint8_t>(u & 0xFF);
        *out++ = static_cast<std::uint8_t>(u >> 8);
    }
    acceptedBytes_ += bytes;
    if (buffer_.size() >= kFlushBytes) return flush();
    return {};
}

Result<void, Error> WavFileWriter::flush() {
    if (buffer_.empty()) return {};
    size_t written = 0;
    int code = writeAll(fd_, buffer_.data(), buffer_.size(), written);
    flushedBytes_ += written;
    buffer_.clear();
    if (code) {
        failed_ = true;
        // What reached the file stays readable.
        (void)writeSizes();
        return fail(systemError(code));
    }
    return writeSizes();
}

Result<void, Error> WavFileWriter::writeSizes() {
    // Whole frames only, so the data chunk never ends inside a sample.
    const std::uint64_t frameBytes = 2u * channels_;
    const auto dataBytes = static_cast<std::uint32_t>(flushedBytes_ / frameBytes * frameBytes);
    auto h = header(sampleRate_, channels_, dataBytes);
    if (int code = writeAllAt(fd_, &h[4], 4, 4)) return fail(systemError(code));
    if (int code = writeAllAt(fd_, &h[40], 4, 40)) return fail(systemError(code));
    return {};
}

Result<void, Error> WavFileWriter::finish() {
    if (fd_ < 0) return {};
    Result<void, Error> result;
    if (!failed_) {
        result = flush();
    } else {
        buffer_.clear();
        result = writeSizes();
    }
    if (result.ok()) {
        // A data chunk of odd length is followed by a pad byte; ours always has whole 2-byte frames.
        if (int code = ::fsync(fd_) == 0 ? 0 : errno; code && code != EINVAL && code != EROFS)
            result = fail(systemError(code));
    }
    if (::close(fd_) != 0 && result.ok()) result = fail(systemError(errno));
    fd_ = -1;
    return result;
}

} // namespace talvora
