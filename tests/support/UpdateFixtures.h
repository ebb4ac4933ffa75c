#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvora::testing {

// An Ed25519 key pair made for one test run (never a real release key).
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // The public key as the application writes keys: base64 of the 32 raw bytes.
    std::string publicKey() const;
    // Writes the detached signature (64 raw bytes) of `file` to `signature`.
    void sign(const std::filesystem::path& file, const std::filesystem::path& signature) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

// A tar archive built entry by entry, for archives no well-behaved tool would write.
class TarBuilder {
public:
    TarBuilder& folder(const std::string& name, unsigned mode = 0755);
    TarBuilder& file(const std::string& name, const std::string& content, unsigned mode = 0644);
    TarBuilder& link(const std::string& name, const std::string& target);
    // Any other entry type ('1' hard link, '3' device, '6' pipe, ...).
    TarBuilder& entry(const std::string& name, char type, const std::string& content = {},
                      const std::string& target = {});
    std::string bytes() const; // with the end-of-archive blocks
    void writeGzip(const std::filesystem::path& path) const;

private:
    std::string data_;
};

void writeGzip(const std::filesystem::path& path, const std::string& bytes);

// While it lives, no file of this process may grow beyond `bytes` (writes fail with EFBIG, as on a
// full disk).
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long previous_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// This process's environment with one more "NAME=value" entry (replacing one of the same name).
std::vector<std::string> environmentWith(const std::string& assignment);

// The manifest text of an application folder.
std::string manifestText(const std::string& identifier, const std::string& version);

// An application folder as a release ships it: "Info.json" and an executable "talvora" (a shell script
// that appends "launched <version>" to `launchLog` and exits with `exitStatus`).
void makeAppFolder(const std::filesystem::path& folder, const std::string& identifier,
                   const std::string& version, const std::filesystem::path& launchLog, int exitStatus = 0);
// Packs `folder` (as one top-level entry named like it) into `archive` with the system's tar.
void packWithTar(const std::filesystem::path& folder, const std::filesystem::path& archive);

} // namespace talvora::testing
