#include "support/UpdateFixtures.h"

#include "foundation/Json.h"
#include "support/TestSupport.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvora::testing {

struct TestSigningKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

TestSigningKey::TestSigningKey() : key_(std::make_unique<Key>()) {
    key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key_->pkey) throw std::runtime_error("cannot make an Ed25519 key");
}

TestSigningKey::~TestSigningKey() = default;

std::string TestSigningKey::publicKey() const {
    Data raw(32);
    size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key_->pkey, raw.data(), &length);
    return json::base64Encode(raw);
}

void TestSigningKey::sign(const std::filesystem::path& file, const std::filesystem::path& signature) const {
    std::string message = readFile(file);
    unsigned char out[64];
    size_t length = sizeof out;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey);
    int ok = EVP_DigestSign(context, out, &length, reinterpret_cast<const unsigned char*>(message.data()),
                            message.size());
    EVP_MD_CTX_free(context);
    if (ok != 1) throw std::runtime_error("signing failed");
    writeFile(signature, std::string(reinterpret_cast<char*>(out), length));
}

namespace {

void octal(char* field, std::size_t width, unsigned long long value) {
    std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

std::string header(const std::string& name, char type, std::size_t size, unsigned mode,
                   const std::string& target) {
    char block[512] = {};
    std::memcpy(block, name.data(), std::min<std::size_t>(name.size(), 100));
    octal(block + 100, 8, mode);
    octal(block + 108, 8, 0);
    octal(block + 116, 8, 0);
    octal(block + 124, 12, size);
    octal(block + 136, 12, 0);
    block[156] = type;
    std::memcpy(block + 157, target.data(), std::min<std::size_t>(target.size(), 100));
    std::memcpy(block + 257,
                "ustar\0"
                "00",
                8);
    std::memset(block + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    std::snprintf(block + 148, 8, "%06o", sum);
    return std::string(block, 512);
}

std::string padded(const std::string& content) {
    std::string out = content;
    out.resize((content.size() + 511) / 512 * 512, '\0');
    return out;
}

} // namespace

TarBuilder& TarBuilder::entry(const std::string& name, char type, const std::string& content,
                              const std::string& target) {
    if (name.size() > 100 || target.size() > 100) {
        // A long name goes into an extended header first.
        std::string records;
        auto record = [&records](const std::string& key, const std::string& value) {
            std::string body = " " + key + "=" + value + "\n";
            std::size_t length = body.size() + 1;
            while (std::to_string(length).size() + body.size() != length) ++length;
            records += std::to_string(length) + body;
        };
        if (name.size() > 100) record("path", name);
        if (target.size() > 100) record("linkpath", target);
        data_ += header("PaxHeader", 'x', records.size(), 0644, {}) + padded(records);
    }
    data_ += header(name, type, content.size(), type == '5' ? 0755 : 0644, target) + padded(content);
    return *this;
}

TarBuilder& TarBuilder::folder(const std::string& name, unsigned) { return entry(name, '5'); }
TarBuilder& TarBuilder::file(const std::string& name, const std::string& content, unsigned) {
    return entry(name, '0', content);
}
TarBuilder& TarBuilder::link(const std::string& name, const std::string& target) {
    return entry(name, '2', {}, target);
}

std::string TarBuilder::bytes() const { return data_ + std::string(1024, '\0'); }
void TarBuilder::writeGzip(const std::filesystem::path& path) const { testing::writeGzip(path, bytes()); }

void writeGzip(const std::filesystem::path& path, const std::string& bytes) {
    gzFile out = gzopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path.string());
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

std::vector<std::string> environmentWith(const std::string& assignment) {
    std::string prefix = assignment.substr(0, assignment.find('=') + 1);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).rfind(prefix, 0) != 0) entries.emplace_back(*entry);
    entries.push_back(assignment);
    return entries;
}

std::string manifestText(const std::string& identifier, const std::string& version) {
    return "{\"CFBundleIdentifier\": \"" + identifier + "\", \"CFBundleName\": \"Talvora\", " +
           "\"CFBundleShortVersionString\": \"" + version + "\"}\n";
}

namespace {
// A word the shell takes literally, whatever it holds.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
} // namespace

void makeAppFolder(const std::filesystem::path& folder, const std::string& identifier,
                   const std::string& version, const std::filesystem::path& launchLog, int exitStatus) {
    std::filesystem::create_directories(folder / "lib");
    writeFile(folder / "Info.json", manifestText(identifier, version));
    writeFile(folder / "lib" / "data.txt", "resources of " + version + "\n");
    writeFile(folder / "talvora", "#!/bin/bash\necho \"launched " + version + "\" >> " +
                                      quoted(launchLog.string()) + "\nexit " + std::to_string(exitStatus) +
                                      "\n");
    ::chmod((folder / "talvora").c_str(), 0755);
}

void packWithTar(const std::filesystem::path& folder, const std::filesystem::path& archive) {
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/tar", "tar", "-czf", archive.c_str(), "-C", folder.parent_path().c_str(), "--",
              folder.filename().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("tar failed");
}

} // namespace talvora::testing
