#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace talvora {

// Writes a RIFF WAVE file of signed 16-bit little-endian PCM: the 44-byte header (format chunk with
// format tag 1, then one data chunk) and the samples. The header's sizes are brought up to date every
// time buffered samples reach the disk (about once a second of 16 kHz audio), so even a file whose
// writer never finished, after a crash, reads back up to that point; finish() writes the final sizes.
// One thread at a time.
class WavFileWriter {
public:
    static constexpr const char* kErrorDomain = "FileWriteError";
    static constexpr size_t kHeaderSize = 44;
    // The RIFF size fields are 32 bits: the data chunk holds at most this many bytes.
    static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderSize - 8);

    // The exact header of a file with `dataBytes` bytes of samples.
    static std::array<std::uint8_t, kHeaderSize> header(std::uint32_t sampleRate, std::uint16_t channels,
                                                        std::uint32_t dataBytes);

    // Creates a new file (never replacing an existing one; readable by this user only). `maxDataBytes`
    // caps the data chunk below the format's limit.
    static Result<std::unique_ptr<WavFileWriter>, Error> create(const std::filesystem::path& path,
                                                                std::uint32_t sampleRate,
                                                                std::uint16_t channels,
                                                                std::uint64_t maxDataBytes = kMaxDataBytes);
    // The same, made in the open folder `directory` (the file's name is the last part of `path`): the file
    // lands in that very folder whatever is renamed along `path` meanwhile.
    static Result<std::unique_ptr<WavFileWriter>, Error> createIn(int directory, const std::filesystem::path& path,
                                                                  std::uint32_t sampleRate,
                                                                  std::uint16_t channels,
                                                                  std::uint64_t maxDataBytes = kMaxDataBytes);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Appends interleaved samples (whole frames). Fails with the system's error, or when the file would
    // outgrow its size limit; what was written before stays.
    Result<void, Error> write(std::span<const std::int16_t> samples);
    // Writes what is buffered and the final header, then closes the file. Later calls do nothing.
    Result<void, Error> finish();

    const std::filesystem::path& path() const { return path_; }
    // Frames accepted by write() so far.
    std::uint64_t framesWritten() const { return acceptedBytes_ / (2u * channels_); }
    // Frames that reached the file.
    std::uint64_t framesOnDisk() const { return (flushedBytes_ / (2u * channels_)); }

private:
    WavFileWriter(std::filesystem::path path, int fd, std::uint32_t sampleRate, std::uint16_t channels,
                  std::uint64_t maxDataBytes);
    Result<void, Error> flush();
    Result<void, Error> writeSizes();
    Error systemError(int code) const;

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint32_t sampleRate_;
    std::uint16_t channels_;
    std::uint64_t maxDataBytes_;
    std::uint64_t acceptedBytes_ = 0;
    std::uint64_t flushedBytes_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

} // namespace talvora
