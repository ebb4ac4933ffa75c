#pragma once
// Shared pieces of the fuzz harnesses: the properties every harness checks (no crash, a damaged file
// kept aside byte for byte, a stable round trip, small inputs done quickly), a scratch folder for the
// files a harness writes, and the input split into parts.
//
// Each harness defines LLVMFuzzerTestOneInput. Built with TALVORA_FUZZ it links libFuzzer; the ordinary
// build links ReplayMain.cpp instead, which feeds it the files named on its command line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::fuzz {

// Stops the run with the message (libFuzzer keeps the input that did it).
[[noreturn]] void fail(const std::string& message);

inline void check(bool condition, const std::string& message) {
    if (!condition) fail(message);
}

// Inputs below kSmallInputBytes must be handled within kSmallInputTimeLimit; a larger input gets that
// much time for each kSmallInputBytes it holds (the work on outside input must not grow faster than it).
inline constexpr std::size_t kSmallInputBytes = 8 * 1024;
inline constexpr std::chrono::milliseconds kSmallInputTimeLimit{1000};
// The sanitizers' builds (libFuzzer's among them) run the same work up to ten times slower: measured on
// the allocation-heavy readers (chat templates, checkpoint conversion) at their -O1.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr long kSanitizerSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr long kSanitizerSlowdown = 10;
#else
inline constexpr long kSanitizerSlowdown = 1;
#endif
#else
inline constexpr long kSanitizerSlowdown = 1;
#endif

// Checks, when it goes out of scope, that the input was handled in time. The time is the processor time
// of the whole process (all its threads): the work done on the input, which a busy machine that leaves
// the process waiting does not stretch. An input that hangs is stopped by libFuzzer's -timeout (and
// CTest's timeout in the replays) instead.
class Deadline {
public:
    explicit Deadline(std::size_t inputSize);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::size_t inputSize_;
    std::chrono::nanoseconds start_;
};

// Once per process: silences the application's logs (a fuzzer logs millions of refusals).
void quietLogs();

// An empty folder of this process for the current input; emptied again at each call.
const std::filesystem::path& freshFolder();

std::string bytesOf(const std::uint8_t* data, std::size_t size);
void writeFile(const std::filesystem::path& path, std::string_view contents);
// The whole file; fails the run when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The file that a damaged original was moved to holds exactly the original bytes.
void checkKeptAside(const std::filesystem::path& movedTo, std::string_view original, const char* what);

inline constexpr std::size_t kMiB = std::size_t{1} << 20;
// What a harness's process may take besides what its inputs cost: its own start, and the first input's
// setting up (see TalvoraFuzzMemoryAllowance).
inline constexpr std::size_t kMemoryAllowanceBase = 64 * kMiB;

// The input cut at the first NUL byte: the text before it, and the rest (empty when there is none).
std::pair<std::string_view, std::string_view> splitAtNul(std::string_view input);

} // namespace talvora::fuzz

// libFuzzer's entry point, defined by each harness.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A harness of readers that bound their memory may say how much an input of `size` bytes may take at the
// most: its readers' limits and its own copies of the input, and kMemoryAllowanceBase. The replay then
// checks the process's resident high-water mark against it after each input (libFuzzer has
// -rss_limit_mb instead).
extern "C" __attribute__((weak)) std::size_t TalvoraFuzzMemoryAllowance(std::size_t size);
