#pragma once

#include "foundation/Log.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::testing {

// A fresh folder under the system's temporary folder, removed with its contents at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Holds threads until the test opens it: each wait() counts as an arrival and blocks while the gate is
// shut. Lets a test hold a worker, a server thread or a read where it wants it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Whether `count` waits have arrived within `limit`.
    bool waitForArrival(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// Collects log lines while it lives (instead of printing them).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<LogRecord> records() const;
    // Messages of one category, in order.
    std::vector<std::string> messages(const std::string& category) const;
    bool contains(const std::string& fragment) const;

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

void writeFile(const std::filesystem::path& path, const std::string& contents);
// The id of a process that has ended (and been reaped): whose temporary files are stale.
int endedProcessId();
std::string readFile(const std::filesystem::path& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// `piece` written `times` times in a row (long labels and texts for the size checks).
std::string repeated(const std::string& piece, std::size_t times);

// The bytes of a text, for stored values and clipboard contents.
std::vector<std::uint8_t> bytes(std::string_view text);

// The middle value of a set of timings (the mean of the two middle ones for an even count; 0 for none).
double median(std::vector<double> values);

// A text without its leading and trailing spaces, tabs and line breaks.
std::string trimmed(const std::string& text);

// A host name no resolver can look up, refused on this machine without asking a name server: its first
// label is longer than names may have.
inline const std::string& unresolvableHost() {
    static const std::string host = std::string(64, 'h') + ".invalid";
    return host;
}

} // namespace talvora::testing
