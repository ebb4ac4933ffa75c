// Feeds files to a fuzz harness without libFuzzer: every file named on the command line, and every file
// below each folder named there (in name order). The ordinary build replays the seed corpus and the
// reproducers this way, so the harnesses keep compiling and every input that once failed stays fixed.

#include "fuzz/FuzzSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::size_t peakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// The memory the inputs replayed so far were allowed, checked against the growth of the process's
// high-water mark since the start: the mark never comes down, so the largest allowance so far holds.
// The sanitizers' builds take several times the memory, and are not checked.
class MemoryCheck {
public:
    void after(const fs::path& input, std::size_t size) {
        if (!TalvoraFuzzMemoryAllowance || talvora::fuzz::kSanitizerSlowdown != 1) return;
        allowed_ = std::max(allowed_, TalvoraFuzzMemoryAllowance(size));
        const std::size_t grown = peakBytes() - start_;
        std::fprintf(stderr, "  peak memory %zu MiB (allowed %zu MiB)\n", grown >> 20, allowed_ >> 20);
        if (grown > allowed_)
            talvora::fuzz::fail(input.string() + " took " + std::to_string(grown >> 20) + " MiB (allowed " +
                                std::to_string(allowed_ >> 20) + " MiB)");
    }

private:
    std::size_t start_ = peakBytes();
    std::size_t allowed_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path argument(argv[i]);
        std::error_code ec;
        if (fs::is_directory(argument, ec)) {
            std::vector<fs::path> found;
            for (fs::recursive_directory_iterator it(argument, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_regular_file()) found.push_back(it->path());
            }
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(argument, ec)) {
            inputs.push_back(argument);
        } else {
            std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    MemoryCheck memory;
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        memory.after(path, bytes.size());
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
