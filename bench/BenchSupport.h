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
