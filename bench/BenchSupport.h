#pragma once

// Small pieces every benchmark here needs: the full-run switch, memory figures and a scratch folder.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

namespace talvora::bench {

// TALVORA_BENCH_FULL=1 measures every size; without it (as in ./test.sh's smoke run) only the smallest.
inline bool fullRun() {
    const char* value = std::getenv("TALVORA_BENCH_FULL");
    return value != nullptr && std::string(value) == "1";
}

// Resident memory of this process now, in MiB.
inline double residentMegabytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The most this process has held resident, in MiB.
inline double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Starts a new peak: the peak resident size becomes what the process holds now (Linux 4.0 and later).
// peakSinceResetMegabytes() then reads the most held since, so that one load's peak can be read in a
// process that loaded other models before.
inline bool resetPeakMemory() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

inline double peakSinceResetMegabytes() {
    double peak = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            long kilobytes = 0;
            if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
                peak = static_cast<double>(kilobytes) / 1024.0;
        }
        std::fclose(f);
    }
    return peak;
}

// The folder for the files a benchmark generates: "<prefix><process id>" in the temporary folder, created
// on first use and removed when the process exits. With `keptFolderAllowed`, TALVORA_BENCH_MODELS=<folder>
// names a folder to use instead, which is kept (generated models are then made only once).
inline std::filesystem::path scratchFolder(const std::string& prefix, bool keptFolderAllowed = false) {
    static std::filesystem::path folder;
    if (!folder.empty()) return folder;
    if (keptFolderAllowed) {
        if (const char* kept = std::getenv("TALVORA_BENCH_MODELS"); kept != nullptr && *kept != 0) {
            folder = kept;
            std::filesystem::create_directories(folder);
            return folder;
        }
    }
    static std::filesystem::path temporary;
    temporary = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(temporary);
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(temporary, error);
    });
    folder = temporary;
    return folder;
}

} // namespace talvora::bench
