#include "fuzz/FuzzSupport.h"

#include "KeldrinCore/Logging.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace talvora::fuzz {

void fail(const std::string& message) {
    std::fprintf(stderr, "\n*** fuzz property failed: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

std::chrono::nanoseconds processorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

Deadline::Deadline(std::size_t inputSize) : inputSize_(inputSize), start_(processorTime()) {}

Deadline::~Deadline() {
    const auto elapsed = processorTime() - start_;
    const auto limit =
        kSmallInputTimeLimit * kSanitizerSlowdown *
        static_cast<long>(std::max<std::size_t>(1, (inputSize_ + kSmallInputBytes - 1) / kSmallInputBytes));
    if (elapsed > limit) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
        fail("an input of " + std::to_string(inputSize_) + " bytes took " + std::to_string(ms) +
             " ms of processor time (limit " + std::to_string(limit.count()) + " ms)");
    }
}

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] {
        Logger::setSink([](const LogRecord&) {});
        keldrin::Logging::shared().setLoggingCallback([](const std::string&) {});
    });
}

namespace {

fs::path makeScratchRoot() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    fs::path root = base / ("talvora-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    check(!ec, "cannot create the scratch folder " + root.string());
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(fs::temp_directory_path(ignored) / ("talvora-fuzz-" + std::to_string(::getpid())),
                       ignored);
    });
    return root;
}

} // namespace

const fs::path& freshFolder() {
    static const fs::path root = makeScratchRoot();
    static const fs::path folder = root / "input";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    check(!ec, "cannot empty the scratch folder " + folder.string());
    return folder;
}

std::string bytesOf(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

void writeFile(const fs::path& path, std::string_view contents) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    check(static_cast<bool>(out), "cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    check(static_cast<bool>(in), "cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkKeptAside(const fs::path& movedTo, std::string_view original, const char* what) {
    std::error_code ec;
    check(fs::is_regular_file(movedTo, ec), std::string(what) + ": the damaged file was not kept aside");
    check(readFile(movedTo) == original,
          std::string(what) + ": the copy kept aside differs from the damaged file");
}

std::pair<std::string_view, std::string_view> splitAtNul(std::string_view input) {
    const auto nul = input.find('\0');
    if (nul == std::string_view::npos) return {input, {}};
    return {input.substr(0, nul), input.substr(nul + 1)};
}

} // namespace talvora::fuzz
