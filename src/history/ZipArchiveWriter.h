#pragma once

#include "foundation/Result.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct zip;

namespace talvora {

// Writes a new ZIP archive, entry by entry, with every entry at the archive's root under the name it is
// given. Nothing is on disk until close() succeeds; an archive not closed is discarded.
class ZipArchiveWriter {
public:
    // Fails when `path` already exists or cannot be created.
    static Result<std::unique_ptr<ZipArchiveWriter>, std::string> create(const std::filesystem::path& path);
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // `compress` off stores the bytes as they are (for data that is compressed already, like images).
    Result<void, std::string> addData(std::string_view name, std::string bytes, bool compress = true);
    // The file is read when the archive is closed.
    Result<void, std::string> addFile(std::string_view name, const std::filesystem::path& file);
    Result<void, std::string> close();

private:
    explicit ZipArchiveWriter(zip* archive) : archive_(archive) {}
    Result<void, std::string> added(long long index, bool compress);

    zip* archive_ = nullptr;
    // Entry bytes must outlive the archive until it is written.
    std::deque<std::string> buffers_;
};

} // namespace talvora
