#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace talvora::testing {

// A file system of its own, a few hundred kilobytes large, mounted over a folder for one test: what a
// full disk does to the code under test, for real (the writes fail with "No space left on device").
//
// It is a tmpfs in a mount namespace of the calling thread's own, so nothing outside the test sees it.
// The namespace belongs to the thread that mounts: threads it starts afterwards share it, threads that
// ran before do not, so a test mounts before it builds what it tests. Mounting takes the right to
// (root here); where there is none, whyNot() says so and the test skips.
class SmallFileSystem {
public:
    SmallFileSystem(std::filesystem::path folder, std::size_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::optional<std::string>& whyNot() const { return whyNot_; }
    // Takes every byte that is left, with a file of its own.
    void fill();
    // Gives back what fill() took.
    void makeRoom();
    // Mounts it read-only (writes fail with "Read-only file system", even for root), or writable again.
    bool setReadOnly(bool readOnly);

private:
    std::filesystem::path folder_;
    std::optional<std::string> whyNot_;
    bool mounted_ = false;
};

} // namespace talvora::testing
