#pragma once

#include "foundation/Log.h"

#include <filesystem>
#include <mutex>
#include <string>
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
std::string readFile(const std::filesystem::path& path);

} // namespace talvora::testing
