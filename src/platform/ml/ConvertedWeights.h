#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace talvora {

class ThreadPool;

// Weights converted once into the runtime's own layout and kept on disk, so that later loads map them
// instead of converting again. The file:
//   header, padded to a multiple of 4096 bytes: the magic "TLVWGT01", this format's version, the size of
//     the header, the caller's identity of the data (its layout and the sources it was converted from),
//     the data's size, the checksum chunk size and count, the header's own checksum, then one checksum
//     per chunk of the data
//   data, exactly the size the header gives
// Nothing in it is trusted: open() maps a file only when its header matches the identity asked for and
// every chunk's checksum holds; anything else (missing, made for other sources or layout, truncated,
// damaged) reads as no file, and the caller converts again.
class ConvertedWeights {
public:
    struct Identity {
        std::uint64_t layout = 0; // the caller's layout version and weight format
        std::uint64_t source = 0; // the files the data were converted from
        std::uint64_t dataSize = 0;
    };

    static constexpr std::uint32_t kFormatVersion = 1;

    // The checked file mapped read-only, or nothing. The checksums are verified on the pool, which
    // also brings every page in before the first use.
    static std::shared_ptr<ConvertedWeights> open(const std::filesystem::path& path, const Identity& identity,
                                                  ThreadPool& pool);
    ~ConvertedWeights();
    ConvertedWeights(const ConvertedWeights&) = delete;
    ConvertedWeights& operator=(const ConvertedWeights&) = delete;

    const unsigned char* data() const { return data_; }
    std::uint64_t size() const { return identity_.dataSize; }

    // Makes a new file: the data are appended in order (a chunk at a time goes to the file, so the
    // writer holds one chunk of memory), and finish() writes the header, puts the file in place with one
    // rename and maps it. With an empty path the file lives in memory only (for a model folder that
    // cannot be written). An unfinished writer removes its temporary file.
    class Writer {
    public:
        static Result<std::unique_ptr<Writer>, Error> create(const std::filesystem::path& path,
                                                             const Identity& identity);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        Result<void, Error> append(const void* bytes, std::uint64_t size);
        // Zero bytes up to the next multiple of `alignment` (counted from the start of the data).
        Result<void, Error> align(std::uint64_t alignment);
        std::uint64_t written() const { return written_; }
        Result<std::shared_ptr<ConvertedWeights>, Error> finish(ThreadPool& pool);

    private:
        Writer() = default;
        Result<void, Error> flush();
        std::filesystem::path path_, temporary_;
        int fd_ = -1;
        Identity identity_;
        std::uint64_t headerBytes_ = 0;
        std::uint64_t written_ = 0;
        std::vector<unsigned char> chunk_;
        std::vector<std::uint64_t> checksums_;
    };

private:
    ConvertedWeights() = default;
    static std::shared_ptr<ConvertedWeights> fromDescriptor(int fd, const Identity& identity,
                                                            ThreadPool& pool);
    Identity identity_;
    void* mapping_ = nullptr;
    std::uint64_t mappingSize_ = 0;
    const unsigned char* data_ = nullptr;
};

// A 64-bit checksum of a byte range (not cryptographic: it finds damage, not forgery).
std::uint64_t weightsChecksum(const void* bytes, std::uint64_t size, std::uint64_t seed = 0);

} // namespace talvora
