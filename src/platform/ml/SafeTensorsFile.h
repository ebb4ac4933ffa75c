#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// A read-only view of one safetensors file, mapped into memory:
//   8 bytes   little-endian unsigned header length N
//   N bytes   JSON object: name -> {"dtype": "F16"|"F32"|..., "shape": [..], "data_offsets": [begin, end]}
//             (plus an optional "__metadata__" object of strings)
//   rest      the tensor data; offsets are relative to its start
// open() checks everything before any tensor byte is read: the header length against the file size,
// the JSON, every dtype and shape, every offset pair inside the data region, that each byte range is
// exactly the size its dtype and shape imply, and that no two tensors overlap. A file that fails any
// check gives an InvalidModel error naming the file and the rule.
class SafeTensorsFile {
public:
    enum class DType { F16, BF16, F32, F64, I8, U8, I16, I32, I64, Bool };

    struct Tensor {
        DType dtype = DType::F32;
        std::vector<std::int64_t> shape;
        const unsigned char* data = nullptr; // inside the mapping; not aligned in general
        std::uint64_t byteSize = 0;
        std::int64_t count() const;
    };

    static Result<std::shared_ptr<SafeTensorsFile>, Error> open(const std::filesystem::path& path);
    ~SafeTensorsFile();
    SafeTensorsFile(const SafeTensorsFile&) = delete;
    SafeTensorsFile& operator=(const SafeTensorsFile&) = delete;

    // Nothing when the file has no tensor of that name.
    const Tensor* find(const std::string& name) const;
    const std::map<std::string, Tensor>& tensors() const { return tensors_; }
    const std::filesystem::path& path() const { return path_; }
    // Drops the pages of a tensor's bytes from this process's resident memory once they have been
    // copied (reading them again maps them in from the file again): a model keeps its own copy of each
    // tensor, so loading never holds the whole file and the copies at once.
    void release(const Tensor& tensor) const;
    // The same for a stretch of a mapping already read (a piece of a large tensor, converted a piece at a
    // time): the pages it touches are dropped, up to the last one it ends inside, which the next piece
    // reads (any page read again comes back from the file, unchanged).
    static void releasePages(const void* begin, std::uint64_t size);

    static const char* dtypeName(DType dtype);
    // What a file starts with for this JSON header: its 8-byte little-endian length, then the text padded
    // with spaces so that the data that follows is 8-byte aligned.
    static std::string encodeHeader(std::string headerJson);
    static size_t dtypeSize(DType dtype);

private:
    SafeTensorsFile() = default;
    std::filesystem::path path_;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    std::map<std::string, Tensor> tensors_;
};

} // namespace talvora
