#include "services/UpdateSignature.h"

#include "foundation/Json.h"
#include "services/UpdateInstallError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvora {

// The release signing key's public half. Replacing the publisher key means changing this one line.
const char* const UpdateSignature::kBuiltInPublicKey = "er0V99UBihkbWuwOVXJZukFK7Yp2pv9SwkRjofxQxP8=";

namespace {

using KeyHandle = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

KeyHandle parseKey(const std::string& text) {
    auto raw = json::base64Decode(text);
    if (!raw || raw->size() != 32) return KeyHandle(nullptr, &EVP_PKEY_free);
    return KeyHandle(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(raw->data()), 32),
                     &EVP_PKEY_free);
}

Error fileError(const std::string& what, const std::filesystem::path& path, int error) {
    return Error("POSIX", error,
                 "Could not read " + what + " " + path.string() + ": " + std::strerror(error));
}

// The file's bytes, mapped rather than read: Ed25519 needs the whole message at once, and an update is
// large.
class MappedFile {
public:
    Result<void, Error> open(const std::filesystem::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(fileError("the update", path, errno));
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            int error = errno ? errno : EINVAL;
            ::close(fd);
            return fail(fileError("the update", path, error));
        }
        size_ = static_cast<std::size_t>(info.st_size);
        if (size_ > 0) {
            void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data == MAP_FAILED) {
                int error = errno;
                ::close(fd);
                return fail(fileError("the update", path, error));
            }
            madvise(data, size_, MADV_SEQUENTIAL);
            data_ = static_cast<const unsigned char*>(data);
        }
        ::close(fd);
        return {};
    }
    ~MappedFile() {
        if (data_) munmap(const_cast<unsigned char*>(data_), size_);
    }
    const unsigned char* data() const { return data_ ? data_ : reinterpret_cast<const unsigned char*>(""); }
    std::size_t size() const { return size_; }

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

std::vector<std::string> UpdateSignature::trustedKeys(const std::vector<std::string>& extra) {
    std::vector<std::string> keys{kBuiltInPublicKey};
    for (const auto& key : extra)
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    return keys;
}

Result<void, Error> UpdateSignature::verify(const std::filesystem::path& file,
                                            const std::filesystem::path& signatureFile,
                                            const std::vector<std::string>& publicKeys) {
    std::vector<KeyHandle> keys;
    for (const auto& text : publicKeys)
        if (auto key = parseKey(text)) keys.push_back(std::move(key));
    if (keys.empty()) return fail(UpdateInstallError::make(UpdateInstallError::publisherUnverifiable));

    // A signature file is 64 bytes; reading one byte more tells a longer file apart.
    unsigned char signature[kSignatureBytes + 1];
    int fd = ::open(signatureFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(fileError("the update's signature", signatureFile, errno));
    std::size_t got = 0;
    while (got < sizeof signature) {
        ssize_t n = ::read(fd, signature + got, sizeof signature - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return fail(fileError("the update's signature", signatureFile, error));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != kSignatureBytes) return fail(UpdateInstallError::make(UpdateInstallError::signatureInvalid));

    MappedFile message;
    if (auto opened = message.open(file); !opened) return opened;
    for (const auto& key : keys) {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            continue;
        if (EVP_DigestVerify(context.get(), signature, kSignatureBytes, message.data(), message.size()) == 1)
            return {};
    }
    return fail(UpdateInstallError::make(UpdateInstallError::unexpectedPublisher));
}

} // namespace talvora
