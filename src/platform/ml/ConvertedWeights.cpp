#include "platform/ml/ConvertedWeights.h"

#include "platform/ml/MLModel.h"
#include "platform/ml/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvora {

namespace {

constexpr char kMagic[8] = {'T', 'L', 'V', 'W', 'G', 'T', '0', '1'};
constexpr std::uint64_t kChunkSize = 1u << 20;
constexpr std::uint64_t kPage = 4096;
// More chunks than this would describe data far beyond any model this runtime is for.
constexpr std::uint64_t kMaxChunks = std::uint64_t{1} << 24;
// madvise's advice to map a range's pages that are in the page cache (Linux 5.14; Debian 12's headers
// may predate it).
#ifdef MADV_POPULATE_READ
constexpr int kPopulateRead = MADV_POPULATE_READ;
#else
constexpr int kPopulateRead = 22;
#endif

struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t reserved;
    std::uint64_t headerBytes;
    std::uint64_t layout;
    std::uint64_t source;
    std::uint64_t dataSize;
    std::uint64_t chunkSize;
    std::uint64_t chunkCount;
    std::uint64_t headerChecksum; // of the header and the chunk table with this field zero
};
static_assert(sizeof(Header) == 72);

std::uint64_t chunksFor(std::uint64_t dataSize) { return (dataSize + kChunkSize - 1) / kChunkSize; }

std::uint64_t headerBytesFor(std::uint64_t chunks) {
    return (sizeof(Header) + 8 * chunks + kPage - 1) / kPage * kPage;
}

std::uint64_t headerChecksum(Header header, const std::vector<std::uint64_t>& table) {
    header.headerChecksum = 0;
    return weightsChecksum(table.data(), table.size() * 8, weightsChecksum(&header, sizeof header));
}

Error writeError(const std::filesystem::path& path, int code) {
    return MLModelError::make(MLModelError::InvalidModel, "Could not write the converted weights " +
                                                              path.filename().string() + ": " +
                                                              std::strerror(code));
}

// Runs transfer(done) (a pread or pwrite of what is left from `done` bytes on) until all `size` bytes
// have gone; false on an error or an early end of the file.
template <class Transfer> bool transferFully(std::uint64_t size, Transfer&& transfer) {
    for (std::uint64_t done = 0; done < size;) {
        const ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool readFully(int fd, void* out, std::uint64_t size, std::uint64_t offset) {
    return transferFully(size, [&](std::uint64_t done) {
        return ::pread(fd, static_cast<unsigned char*>(out) + done, size - done,
                       static_cast<off_t>(offset + done));
    });
}

bool writeFully(int fd, const void* in, std::uint64_t size, std::uint64_t offset) {
    return transferFully(size, [&](std::uint64_t done) {
        return ::pwrite(fd, static_cast<const unsigned char*>(in) + done, size - done,
                        static_cast<off_t>(offset + done));
    });
}

inline std::uint64_t rotl(std::uint64_t v, int s) { return (v << s) | (v >> (64 - s)); }

} // namespace

std::uint64_t weightsChecksum(const void* bytes, std::uint64_t size, std::uint64_t seed) {
    // Eight independent lanes of multiply-rotate over 8-byte words, folded at the end.
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint64_t lanes[8];
    for (int j = 0; j < 8; ++j) lanes[j] = seed + k1 * static_cast<std::uint64_t>(j + 1);
    std::uint64_t i = 0;
    for (; i + 64 <= size; i += 64) {
        for (int j = 0; j < 8; ++j) {
            std::uint64_t word;
            std::memcpy(&word, p + i + 8 * j, 8);
            lanes[j] = rotl(lanes[j] ^ (word * k2), 31) * k1;
        }
    }
    std::uint64_t h = size * k2;
    for (int j = 0; j < 8; ++j) h = rotl(h ^ (lanes[j] * k2), 27) * k1 + 0x52DCE729;
    for (; i < size; ++i) h = rotl(h ^ (p[i] * k1), 23) * k2;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// ---- Reading ----

std::shared_ptr<ConvertedWeights> ConvertedWeights::open(const std::filesystem::path& path,
                                                         const Identity& identity, ThreadPool& pool) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto weights = fromDescriptor(fd, identity, pool);
    ::close(fd);
    return weights;
}

std::shared_ptr<ConvertedWeights> ConvertedWeights::fromDescriptor(int fd, const Identity& identity,
                                                                   ThreadPool& pool) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    Header header{};
    if (!readFully(fd, &header, sizeof header, 0)) return nullptr;
    const std::uint64_t chunks = chunksFor(identity.dataSize);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kFormatVersion ||
        header.layout != identity.layout || header.source != identity.source ||
        header.dataSize != identity.dataSize || header.chunkSize != kChunkSize ||
        header.chunkCount != chunks || chunks > kMaxChunks || header.headerBytes != headerBytesFor(chunks) ||
        static_cast<std::uint64_t>(info.st_size) != header.headerBytes + header.dataSize) {
        return nullptr;
    }
    std::vector<std::uint64_t> table(chunks);
    if (!readFully(fd, table.data(), chunks * 8, sizeof header)) return nullptr;
    if (headerChecksum(header, table) != header.headerChecksum) return nullptr;

    const std::uint64_t total = header.headerBytes + header.dataSize;
    void* mapping = ::mmap(nullptr, total, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) return nullptr;
    std::shared_ptr<ConvertedWeights> weights(new ConvertedWeights());
    weights->identity_ = identity;
    weights->mapping_ = mapping;
    weights->mappingSize_ = total;
    weights->data_ = static_cast<const unsigned char*>(mapping) + header.headerBytes;
    ::madvise(mapping, total, MADV_WILLNEED);

    // Every chunk against its checksum, spread over the pool. The bytes are read with pread, which
    // copies them out of the page cache in the kernel: reading them through our mapping, faulting it in
    // a 4 KiB page at a time, took five times as long. A file cut short meanwhile reads as damaged
    // (through the mapping it would have been a SIGBUS). Each checked range is then mapped in one call
    // (MADV_POPULATE_READ; older kernels leave it to the first use), so that the first token later
    // finds every page in place.
    std::atomic<bool> damaged{false};
    const int tasks = static_cast<int>(std::min<std::uint64_t>(chunks, 4 * pool.threads()));
    std::vector<std::vector<unsigned char>> buffers(static_cast<size_t>(pool.threads()));
    pool.parallelFor(tasks, [&](int task, int worker) {
        auto& buffer = buffers[static_cast<size_t>(worker)];
        buffer.resize(kChunkSize);
        const std::uint64_t c0 = chunks * task / tasks, c1 = chunks * (task + 1) / tasks;
        for (std::uint64_t c = c0; c < c1 && !damaged.load(std::memory_order_relaxed); ++c) {
            const std::uint64_t begin = c * kChunkSize;
            const std::uint64_t size = std::min(kChunkSize, identity.dataSize - begin);
            if (!readFully(fd, buffer.data(), size, header.headerBytes + begin) ||
                weightsChecksum(buffer.data(), size, c) != table[c]) {
                damaged = true;
            }
        }
        if (c1 > c0 && !damaged.load(std::memory_order_relaxed)) {
            const std::uint64_t begin = c0 * kChunkSize;
            const std::uint64_t end = std::min(c1 * kChunkSize, identity.dataSize);
            // Whole pages of the mapping: the data start on a page boundary.
            ::madvise(const_cast<unsigned char*>(weights->data_) + begin, end - begin, kPopulateRead);
        }
    });
    if (damaged) return nullptr;
    return weights;
}

ConvertedWeights::~ConvertedWeights() {
    if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
}

// ---- Writing ----

Result<std::unique_ptr<ConvertedWeights::Writer>, Error>
ConvertedWeights::Writer::create(const std::filesystem::path& path, const Identity& identity) {
    std::unique_ptr<Writer> writer(new Writer());
    writer->path_ = path;
    writer->identity_ = identity;
    const std::uint64_t chunks = chunksFor(identity.dataSize);
    if (chunks > kMaxChunks)
        return fail(
            MLModelError::make(MLModelError::InvalidModel, "The converted weights would be too large."));
    writer->headerBytes_ = headerBytesFor(chunks);
    writer->checksums_.reserve(chunks);
    if (path.empty()) {
        writer->fd_ = ::memfd_create("talvora-weights", MFD_CLOEXEC);
        if (writer->fd_ < 0) return fail(writeError("in memory", errno));
    } else {
        // A name of this process's own beside the final one: two processes converting at once each
        // write their own file, and the last rename wins with a whole file either way.
        static std::atomic<int> counter{0};
        writer->temporary_ = path;
        writer->temporary_ += ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        writer->fd_ = ::open(writer->temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (writer->fd_ < 0) {
            const int code = errno;
            writer->temporary_.clear();
            return fail(writeError(path, code));
        }
    }
    writer->chunk_.reserve(kChunkSize);
    return writer;
}

ConvertedWeights::Writer::~Writer() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<void, Error> ConvertedWeights::Writer::flush() {
    if (chunk_.empty()) return {};
    const std::uint64_t index = checksums_.size();
    checksums_.push_back(weightsChecksum(chunk_.data(), chunk_.size(), index));
    if (!writeFully(fd_, chunk_.data(), chunk_.size(), headerBytes_ + index * kChunkSize))
        return fail(writeError(path_.empty() ? std::filesystem::path("in memory") : path_, errno));
    chunk_.clear();
    return {};
}

Result<void, Error> ConvertedWeights::Writer::append(const void* bytes, std::uint64_t size) {
    if (written_ + size > identity_.dataSize) {
        return fail(MLModelError::make(MLModelError::InvalidModel,
                                       "The converted weights came out larger than their layout."));
    }
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const std::uint64_t n = std::min<std::uint64_t>(size, kChunkSize - chunk_.size());
        chunk_.insert(chunk_.end(), p, p + n);
        p += n;
        size -= n;
        written_ += n;
        if (chunk_.size() == kChunkSize) {
            if (auto ok = flush(); !ok) return ok;
        }
    }
    return {};
}

Result<void, Error> ConvertedWeights::Writer::align(std::uint64_t alignment) {
    static const unsigned char zeros[64] = {};
    while (written_ % alignment != 0) {
        const std::uint64_t n = std::min<std::uint64_t>(sizeof zeros, alignment - written_ % alignment);
        if (auto ok = append(zeros, n); !ok) return ok;
    }
    return {};
}

Result<std::shared_ptr<ConvertedWeights>, Error> ConvertedWeights::Writer::finish(ThreadPool& pool) {
    if (written_ != identity_.dataSize) {
        return fail(MLModelError::make(MLModelError::InvalidModel,
                                       "The converted weights came out shorter than their layout."));
    }
    if (auto ok = flush(); !ok) return fail(ok.error());
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kFormatVersion;
    header.headerBytes = headerBytes_;
    header.layout = identity_.layout;
    header.source = identity_.source;
    header.dataSize = identity_.dataSize;
    header.chunkSize = kChunkSize;
    header.chunkCount = checksums_.size();
    header.headerChecksum = headerChecksum(header, checksums_);
    std::vector<unsigned char> head(headerBytes_, 0);
    std::memcpy(head.data(), &header, sizeof header);
    std::memcpy(head.data() + sizeof header, checksums_.data(), checksums_.size() * 8);
    const std::filesystem::path where = path_.empty() ? std::filesystem::path("in memory") : path_;
    if (!writeFully(fd_, head.data(), head.size(), 0)) return fail(writeError(where, errno));
    if (!temporary_.empty()) {
        // Another process's rename may already have put an equal file there; ours replaces it whole.
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail(writeError(path_, errno));
        temporary_.clear();
    }
    auto weights = fromDescriptor(fd_, identity_, pool);
    if (!weights) {
        return fail(MLModelError::make(MLModelError::InvalidModel,
                                       "The converted weights " + where.filename().string() +
                                           " did not read back as they were written."));
    }
    return weights;
}

} // namespace talvora
