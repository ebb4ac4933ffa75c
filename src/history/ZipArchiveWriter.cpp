#include "history/ZipArchiveWriter.h"

#include <zip.h>

namespace talvora {

namespace {
std::string describe(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}
} // namespace

Result<std::unique_ptr<ZipArchiveWriter>, std::string>
ZipArchiveWriter::create(const std::filesystem::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) return fail(describe(code));
    return std::unique_ptr<ZipArchiveWriter>(new ZipArchiveWriter(archive));
}

ZipArchiveWriter::~ZipArchiveWriter() {
    if (archive_) zip_discard(archive_);
}

Result<void, std::string> ZipArchiveWriter::added(long long index, bool compress) {
    if (index < 0) return fail(std::string(zip_strerror(archive_)));
    if (!compress &&
        zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
        return fail(std::string(zip_strerror(archive_)));
    return {};
}

Result<void, std::string> ZipArchiveWriter::addData(std::string_view name, std::string bytes, bool compress) {
    if (!archive_) return fail(std::string("the archive is closed"));
    const std::string& kept = buffers_.emplace_back(std::move(bytes));
    zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (!source) return fail(std::string(zip_strerror(archive_)));
    zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
    return added(index, compress);
}

Result<void, std::string> ZipArchiveWriter::addFile(std::string_view name,
                                                    const std::filesystem::path& file) {
    if (!archive_) return fail(std::string("the archive is closed"));
    zip_source_t* source = zip_source_file(archive_, file.c_str(), 0, 0);
    if (!source) return fail(std::string(zip_strerror(archive_)));
    zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
    return added(index, true);
}

Result<void, std::string> ZipArchiveWriter::close() {
    if (!archive_) return fail(std::string("the archive is closed"));
    if (zip_close(archive_) != 0) {
        std::string message = zip_strerror(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        return fail(message);
    }
    archive_ = nullptr;
    buffers_.clear();
    return {};
}

} // namespace talvora
