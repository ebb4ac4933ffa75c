#include "platform/ml/SafeTensorsFile.h"

#include "foundation/JsonReader.h"
#include "platform/ml/MLModel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvora {

namespace {

// A header larger than this is not a weights file we wrote (the largest real one is well below 1 MiB).
constexpr std::uint64_t kMaxHeaderBytes = 64u << 20;
// Read, a real header takes a few times its length (each tensor is an object with a name, a type, a shape
// and offsets); a header of countless tiny values would take 20 to 40 times its length.
constexpr size_t kMaxHeaderMemory = 64u << 20;
constexpr int kMaxJsonDepth = 16;
constexpr size_t kMaxRank = 8;

Error invalidWeightsFile(const std::filesystem::path& path, const std::string& why) {
    return MLModelError::make(MLModelError::InvalidModel,
                              "The weights file " + path.filename().string() + " is invalid: " + why);
}

bool parseDType(const std::string& text, SafeTensorsFile::DType& out) {
    using D = SafeTensorsFile::DType;
    static const std::pair<const char*, D> kNames[] = {
        {"F16", D::F16}, {"BF16", D::BF16}, {"F32", D::F32}, {"F64", D::F64}, {"I8", D::I8},
        {"U8", D::U8},   {"I16", D::I16},   {"I32", D::I32}, {"I64", D::I64}, {"BOOL", D::Bool}};
    for (const auto& [name, dtype] : kNames) {
        if (text == name) {
            out = dtype;
            return true;
        }
    }
    return false;
}

} // namespace

std::string SafeTensorsFile::encodeHeader(std::string headerJson) {
    while ((headerJson.size() + 8) % 8 != 0) headerJson.push_back(' ');
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((headerJson.size() >> (8 * i)) & 0xff);
    return bytes + headerJson;
}

std::int64_t SafeTensorsFile::Tensor::count() const {
    std::int64_t n = 1;
    for (std::int64_t d : shape) n *= d;
    return n;
}

const char* SafeTensorsFile::dtypeName(DType dtype) {
    switch (dtype) {
    case DType::F16: return "F16";
    case DType::BF16: return "BF16";
    case DType::F32: return "F32";
    case DType::F64: return "F64";
    case DType::I8: return "I8";
    case DType::U8: return "U8";
    case DType::I16: return "I16";
    case DType::I32: return "I32";
    case DType::I64: return "I64";
    case DType::Bool: return "BOOL";
    }
    return "?";
}

size_t SafeTensorsFile::dtypeSize(DType dtype) {
    switch (dtype) {
    case DType::F16:
    case DType::BF16:
    case DType::I16: return 2;
    case DType::F32:
    case DType::I32: return 4;
    case DType::F64:
    case DType::I64: return 8;
    case DType::I8:
    case DType::U8:
    case DType::Bool: return 1;
    }
    return 1;
}

Result<std::shared_ptr<SafeTensorsFile>, Error> SafeTensorsFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        return fail(MLModelError::make(
            code == ENOENT ? MLModelError::ModelNotFound : MLModelError::InvalidModel,
            "Could not open the weights file " + path.string() + ": " + std::strerror(code)));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(invalidWeightsFile(path, "it is not a regular file"));
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    if (fileSize < 8) {
        ::close(fd);
        return fail(invalidWeightsFile(path, "it is shorter than its 8-byte header length"));
    }
    void* mapping = ::mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED) return fail(invalidWeightsFile(path, "it could not be mapped into memory"));

    std::shared_ptr<SafeTensorsFile> file(new SafeTensorsFile());
    file->path_ = path;
    file->mapping_ = mapping;
    file->mappingSize_ = static_cast<size_t>(fileSize);
    const auto* bytes = static_cast<const unsigned char*>(mapping);

    std::uint64_t headerSize = 0;
    for (int i = 7; i >= 0; --i) headerSize = (headerSize << 8) | bytes[i];
    if (headerSize == 0 || headerSize > kMaxHeaderBytes || headerSize > fileSize - 8) {
        return fail(invalidWeightsFile(path, "its header length (" + std::to_string(headerSize) +
                                                 " bytes) does not fit the file (" +
                                                 std::to_string(fileSize) + " bytes)"));
    }
    const char* headerText = reinterpret_cast<const char*>(bytes + 8);
    auto read = json::read(std::string_view(headerText, static_cast<size_t>(headerSize)),
                           {.maxDepth = kMaxJsonDepth, .maxMemory = kMaxHeaderMemory});
    if (!read && read.error() == json::ReadError::TooDeep)
        return fail(invalidWeightsFile(path, "its header is nested too deeply"));
    if (!read && read.error() == json::ReadError::TooManyValues)
        return fail(invalidWeightsFile(path, "its header holds too many values"));
    if (!read || !read->is_object()) return fail(invalidWeightsFile(path, "its header is not a JSON object"));
    const nlohmann::json& header = *read;

    const std::uint64_t dataSize = fileSize - 8 - headerSize;
    const unsigned char* dataStart = bytes + 8 + headerSize;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& [name, entry] : header.items()) {
        if (name == "__metadata__") {
            if (!entry.is_object())
                return fail(invalidWeightsFile(path, "its __metadata__ is not an object"));
            continue;
        }
        const std::string where = "tensor \"" + name + "\" ";
        if (!entry.is_object())
            return fail(invalidWeightsFile(path, where + "is not described by an object"));
        const auto dtypeIt = entry.find("dtype");
        const auto shapeIt = entry.find("shape");
        const auto offsetsIt = entry.find("data_offsets");
        if (dtypeIt == entry.end() || !dtypeIt->is_string() || shapeIt == entry.end() ||
            !shapeIt->is_array() || offsetsIt == entry.end() || !offsetsIt->is_array()) {
            return fail(invalidWeightsFile(path, where + "lacks a dtype, a shape or data_offsets"));
        }
        Tensor tensor;
        if (!parseDType(dtypeIt->get<std::string>(), tensor.dtype)) {
            return fail(
                invalidWeightsFile(path, where + "has the unknown dtype " + dtypeIt->get<std::string>()));
        }
        if (shapeIt->size() > kMaxRank)
            return fail(invalidWeightsFile(path, where + "has too many dimensions"));
        std::uint64_t count = 1;
        for (const auto& dimension : *shapeIt) {
            if (!dimension.is_number_unsigned())
                return fail(invalidWeightsFile(path, where + "has a dimension that is not a count"));
            const auto d = dimension.get<std::uint64_t>();
            if (d > dataSize || (d != 0 && count > dataSize / d)) {
                return fail(invalidWeightsFile(path, where + "has a shape larger than the file"));
            }
            count *= d;
            tensor.shape.push_back(static_cast<std::int64_t>(d));
        }
        if (offsetsIt->size() != 2 || !(*offsetsIt)[0].is_number_unsigned() ||
            !(*offsetsIt)[1].is_number_unsigned()) {
            return fail(invalidWeightsFile(path, where + "has malformed data_offsets"));
        }
        const auto begin = (*offsetsIt)[0].get<std::uint64_t>();
        const auto end = (*offsetsIt)[1].get<std::uint64_t>();
        if (begin > end || end > dataSize) {
            return fail(invalidWeightsFile(path, where + "has data offsets [" + std::to_string(begin) + ", " +
                                                     std::to_string(end) + ") outside the data region of " +
                                                     std::to_string(dataSize) + " bytes"));
        }
        if (count > (end - begin) || end - begin != count * dtypeSize(tensor.dtype)) {
            return fail(invalidWeightsFile(path, where + "holds " + std::to_string(end - begin) +
                                                     " bytes, which does not match its dtype and shape"));
        }
        tensor.data = dataStart + begin;
        tensor.byteSize = end - begin;
        if (end > begin) ranges.emplace_back(begin, end);
        file->tensors_.emplace(name, std::move(tensor));
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second)
            return fail(invalidWeightsFile(path, "two tensors share bytes"));
    }
    return file;
}

SafeTensorsFile::~SafeTensorsFile() {
    if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
}

void SafeTensorsFile::release(const Tensor& tensor) const {
    // Only whole pages inside the tensor: its neighbours may still be read.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(tensor.data);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + tensor.byteSize) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void SafeTensorsFile::releasePages(const void* begin, std::uint64_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

const SafeTensorsFile::Tensor* SafeTensorsFile::find(const std::string& name) const {
    const auto it = tensors_.find(name);
    return it == tensors_.end() ? nullptr : &it->second;
}

} // namespace talvora
