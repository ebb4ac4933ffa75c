// A safetensors weights file. Opening checks every offset before any tensor byte is read, so each
// accepted tensor's bytes lie inside the file (AddressSanitizer watches the reads below).

#include "fuzz/FuzzSupport.h"

#include "platform/ml/SafeTensorsFile.h"

#include <limits>

using namespace talvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const auto path = fuzz::freshFolder() / "weights.safetensors";
    fuzz::writeFile(path, fuzz::bytesOf(data, size));

    auto file = SafeTensorsFile::open(path);
    if (!file) return 0;
    std::uint64_t total = 0;
    unsigned checksum = 0;
    for (const auto& [name, tensor] : (*file)->tensors()) {
        fuzz::check(tensor.count() >= 0, "tensor " + name + " has a negative element count");
        fuzz::check(static_cast<std::uint64_t>(tensor.count()) * SafeTensorsFile::dtypeSize(tensor.dtype) ==
                        tensor.byteSize,
                    "tensor " + name + " has a byte size that its shape does not give");
        fuzz::check(tensor.byteSize <= size, "tensor " + name + " is larger than the file");
        total += tensor.byteSize;
        if (tensor.byteSize > 0) checksum += tensor.data[0] + tensor.data[tensor.byteSize - 1];
        fuzz::check((*file)->find(name) == &tensor, "tensor " + name + " is not found by its name");
    }
    fuzz::check(total <= size, "the tensors together are larger than the file (they overlap)");
    return static_cast<int>(checksum & 0);
}
