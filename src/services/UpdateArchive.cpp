#include "services/UpdateArchive.h"

#include "services/UpdateInstallError.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace talvora {

namespace {

constexpr std::size_t kBlock = 512;
// Long names and extended headers are small; anything larger is not a real one.
constexpr std::size_t kMaxLongName = 64 * 1024;
constexpr std::size_t kMaxExtendedHeader = 1024 * 1024;

Error damaged() { return UpdateInstallError::make(UpdateInstallError::archiveUnreadable); }
Error escapes() { return UpdateInstallError::make(UpdateInstallError::archiveEscapes); }
Error writeFailed(const std::string& what, int error) {
    return UpdateInstallError::make(UpdateInstallError::unpackFailed, what + ": " + std::strerror(error));
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The decompressed bytes of a gzip file (several members in a row read as one stream).
class GzipStream {
public:
    ~GzipStream() {
        if (initialised_) inflateEnd(&zs_);
    }

    Result<void, Error> open(const std::filesystem::path& path) {
        file_ = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file_)
            return fail(Error("POSIX", errno,
                              "Could not open the update " + path.string() + ": " + std::strerror(errno)));
        if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) return fail(damaged());
        initialised_ = true;
        return {};
    }

    // Up to `size` bytes; 0 only at the end of the stream.
    Result<std::size_t, Error> read(unsigned char* out, std::size_t size) {
        zs_.next_out = out;
        zs_.avail_out = static_cast<uInt>(size);
        while (zs_.avail_out == size && !finished_) {
            if (zs_.avail_in == 0 && !inputEnded_) {
                ssize_t n = ::read(file_.get(), input_.data(), input_.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0)
                    return fail(Error("POSIX", errno,
                                      std::string("Could not read the update: ") + std::strerror(errno)));
                if (n == 0) inputEnded_ = true;
                zs_.next_in = input_.data();
                zs_.avail_in = static_cast<uInt>(n);
            }
            int status = inflate(&zs_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                // Another member may follow.
                if (zs_.avail_in == 0 && inputEnded_) {
                    finished_ = true;
                } else if (zs_.avail_in == 0) {
                    ssize_t n = 0;
                    do n = ::read(file_.get(), input_.data(), input_.size());
                    while (n < 0 && errno == EINTR);
                    if (n <= 0) {
                        inputEnded_ = true;
                        finished_ = true;
                    } else {
                        zs_.next_in = input_.data();
                        zs_.avail_in = static_cast<uInt>(n);
                        inflateReset(&zs_);
                    }
                } else {
                    inflateReset(&zs_);
                }
            } else if (status == Z_BUF_ERROR) {
                if (inputEnded_ && zs_.avail_in == 0) return fail(damaged()); // cut short
            } else if (status != Z_OK) {
                return fail(damaged());
            }
        }
        return size - zs_.avail_out;
    }

    // Exactly `size` bytes; false at a clean end of stream before the first byte.
    Result<bool, Error> readExactly(unsigned char* out, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            auto n = read(out + got, size - got);
            if (!n) return fail(n.error());
            if (*n == 0) {
                if (got == 0) return false;
                return fail(damaged());
            }
            got += *n;
        }
        return true;
    }

    Result<void, Error> skip(std::uint64_t size) {
        std::array<unsigned char, 64 * 1024> sink{};
        while (size > 0) {
            auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, sink.size()));
            auto got = readExactly(sink.data(), chunk);
            if (!got) return fail(got.error());
            if (!*got) return fail(damaged());
            size -= chunk;
        }
        return {};
    }

private:
    Fd file_;
    z_stream zs_{};
    bool initialised_ = false;
    bool inputEnded_ = false;
    bool finished_ = false;
    std::array<unsigned char, 64 * 1024> input_{};
};

std::uint64_t padded(std::uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

std::string field(const unsigned char* header, std::size_t offset, std::size_t length) {
    const char* begin = reinterpret_cast<const char*>(header + offset);
    return std::string(begin, strnlen(begin, length));
}

// Octal digits (space or NUL terminated), or the base-256 form for large values.
std::optional<std::uint64_t> number(const unsigned char* header, std::size_t offset, std::size_t length) {
    const unsigned char* p = header + offset;
    if (p[0] & 0x80) {
        if (p[0] != 0x80) return std::nullopt; // negative
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < length; ++i) {
            if (value >> 56) return std::nullopt;
            value = (value << 8) | p[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < length && p[i] == ' ') ++i;
    std::uint64_t value = 0;
    bool any = false;
    for (; i < length && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (value >> 60) return std::nullopt;
        value = value * 8 + (p[i] - '0');
        any = true;
    }
    if (i < length && p[i] != ' ' && p[i] != '\0') return std::nullopt;
    if (!any) return std::nullopt;
    return value;
}

bool checksumMatches(const unsigned char* header) {
    auto stored = number(header, 148, 8);
    if (!stored) return false;
    std::uint64_t unsignedSum = 0;
    std::int64_t signedSum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        unsigned char c = (i >= 148 && i < 156) ? ' ' : header[i];
        unsignedSum += c;
        signedSum += static_cast<signed char>(c);
    }
    return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

std::string withoutTrailingNuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Records "<length> <key>=<value>\n" of an extended header.
std::optional<std::vector<std::pair<std::string, std::string>>> extendedRecords(const std::string& data) {
    std::vector<std::pair<std::string, std::string>> records;
    std::size_t at = 0;
    while (at < data.size()) {
        if (data[at] == '\0') break;
        std::size_t space = data.find(' ', at);
        if (space == std::string::npos || space == at) return std::nullopt;
        std::size_t length = 0;
        for (std::size_t i = at; i < space; ++i) {
            if (data[i] < '0' || data[i] > '9' || length > data.size()) return std::nullopt;
            length = length * 10 + static_cast<std::size_t>(data[i] - '0');
        }
        if (length <= space - at + 1 || at + length > data.size() || data[at + length - 1] != '\n')
            return std::nullopt;
        std::string record = data.substr(space + 1, at + length - space - 2);
        std::size_t equals = record.find('=');
        if (equals == std::string::npos) return std::nullopt;
        records.emplace_back(record.substr(0, equals), record.substr(equals + 1));
        at += length;
    }
    return records;
}

// The name's steps, without empty and "." ones; nothing when it is absolute or steps up.
std::optional<std::vector<std::string>> safeSteps(const std::string& name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string step = name.substr(start, slash - start);
        if (step == "..") return std::nullopt;
        if (!step.empty() && step != ".") steps.push_back(std::move(step));
        start = slash + 1;
    }
    return steps;
}

// A link target must stay inside the destination when read from the link's own folder.
bool targetStaysInside(const std::vector<std::string>& linkSteps, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    std::ptrdiff_t depth = static_cast<std::ptrdiff_t>(linkSteps.size()) - 1;
    std::size_t start = 0;
    while (start <= target.size()) {
        std::size_t slash = target.find('/', start);
        if (slash == std::string::npos) slash = target.size();
        std::string step = target.substr(start, slash - start);
        if (step == "..") {
            if (--depth < 0) return false;
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return true;
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue; // a trailing separator
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

class Unpacker {
public:
    Unpacker(GzipStream& in, const std::filesystem::path& destination) : in_(in), destination_(destination) {}

    Result<UpdateArchive::Unpacked, Error> run() {
        root_ = Fd(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_) return fail(writeFailed(destination_.string(), errno));
        std::string longName, longLink, extendedPath, extendedLink;
        std::uint64_t extendedSize = 0;
        bool hasExtendedSize = false;
        unsigned char header[kBlock];
        while (true) {
            auto got = in_.readExactly(header, kBlock);
            if (!got) return fail(got.error());
            if (!*got) break; // the end without its end-of-archive blocks
            if (std::all_of(header, header + kBlock, [](unsigned char c) { return c == 0; })) break;
            if (!checksumMatches(header)) return fail(damaged());
            auto size = number(header, 124, 12);
            if (!size) return fail(damaged());
            char type = static_cast<char>(header[156]);

            if (type == 'L' || type == 'K' || type == 'x') {
                std::size_t limit = type == 'x' ? kMaxExtendedHeader : kMaxLongName;
                if (*size > limit) return fail(damaged());
                std::string data(static_cast<std::size_t>(*size), '\0');
                auto read = in_.readExactly(reinterpret_cast<unsigned char*>(data.data()), data.size());
                if (!read) return fail(read.error());
                if (!*read && !data.empty()) return fail(damaged());
                if (auto skipped = in_.skip(padded(*size) - *size); !skipped) return fail(skipped.error());
                if (type == 'L') {
                    longName = withoutTrailingNuls(std::move(data));
                } else if (type == 'K') {
                    longLink = withoutTrailingNuls(std::move(data));
                } else {
                    auto records = extendedRecords(data);
                    if (!records) return fail(damaged());
                    for (auto& [key, value] : *records) {
                        if (key == "path")
                            extendedPath = value;
                        else if (key == "linkpath")
                            extendedLink = value;
                        else if (key == "size") {
                            std::uint64_t parsed = 0;
                            if (value.empty() || value.size() > 19 ||
                                !std::all_of(value.begin(), value.end(),
                                             [](char c) { return c >= '0' && c <= '9'; }))
                                return fail(damaged());
                            for (char c : value) parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
                            extendedSize = parsed;
                            hasExtendedSize = true;
                        }
                    }
                }
                continue;
            }
            if (type == 'g') { // global extended header: nothing we use
                if (auto skipped = in_.skip(padded(*size)); !skipped) return fail(skipped.error());
                continue;
            }

            std::string name = field(header, 0, 100);
            if (std::memcmp(header + 257, "ustar\0", 6) == 0) {
                std::string prefix = field(header, 345, 155);
                if (!prefix.empty()) name = prefix + "/" + name;
            }
            if (!longName.empty()) name = longName;
            if (!extendedPath.empty()) name = extendedPath;
            std::string link = field(header, 157, 100);
            if (!longLink.empty()) link = longLink;
            if (!extendedLink.empty()) link = extendedLink;
            std::uint64_t dataSize = hasExtendedSize ? extendedSize : *size;
            longName.clear();
            longLink.clear();
            extendedPath.clear();
            extendedLink.clear();
            hasExtendedSize = false;
            auto mode = number(header, 100, 8).value_or(0644);

            auto steps = safeSteps(name);
            if (!steps) return fail(escapes());
            Result<void, Error> made = {};
            if (type == '0' || type == '\0' || type == '7') {
                if (steps->empty()) return fail(escapes());
                made = writeFile(*steps, dataSize, static_cast<mode_t>(mode));
                dataSize = 0; // consumed
            } else if (type == '5') {
                if (!steps->empty()) made = makeFolder(*steps);
            } else if (type == '2') {
                if (steps->empty() || !targetStaysInside(*steps, link)) return fail(escapes());
                made = makeLink(*steps, link);
            } else {
                // Hard links, devices, pipes and anything else have no place in an application folder.
                return fail(escapes());
            }
            if (!made) return fail(made.error());
            if (dataSize > 0) {
                if (auto skipped = in_.skip(padded(dataSize)); !skipped) return fail(skipped.error());
            }
            if (!steps->empty() && !firstFolder_ && (steps->size() > 1 || type == '5'))
                firstFolder_ = (*steps)[0];
        }
        // A chain of links can leave the destination although each one alone stays inside it.
        std::error_code ec;
        auto root = std::filesystem::canonical(destination_, ec);
        if (ec) return fail(writeFailed(destination_.string(), ec.value()));
        for (const auto& link : links_) {
            auto resolved = std::filesystem::weakly_canonical(destination_ / link, ec);
            if (ec || !isInside(resolved, root)) return fail(escapes());
        }
        UpdateArchive::Unpacked result;
        if (firstFolder_) {
            struct stat info {};
            if (fstatat(root_.get(), firstFolder_->c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode))
                result.appFolder = destination_ / *firstFolder_;
        }
        return result;
    }

private:
    // The folder that holds the last step, created as needed; never through a link.
    Result<Fd, Error> parentOf(const std::vector<std::string>& steps) {
        Fd current(::dup(root_.get()));
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            int next =
                ::openat(current.get(), steps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                if (::mkdirat(current.get(), steps[i].c_str(), 0755) != 0 && errno != EEXIST)
                    return fail(writeFailed(steps[i], errno));
                next = ::openat(current.get(), steps[i].c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                if (errno == ELOOP || errno == ENOTDIR) return fail(escapes()); // through a link or a file
                return fail(writeFailed(steps[i], errno));
            }
            current = Fd(next);
        }
        return current;
    }

    Result<void, Error> makeFolder(const std::vector<std::string>& steps) {
        auto parent = parentOf(steps);
        if (!parent) return fail(parent.error());
        if (::mkdirat(parent->get(), steps.back().c_str(), 0755) == 0) return {};
        if (errno != EEXIST) return fail(writeFailed(steps.back(), errno));
        struct stat info {};
        if (fstatat(parent->get(), steps.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode))
            return fail(damaged());
        return {};
    }

    Result<void, Error> writeFile(const std::vector<std::string>& steps, std::uint64_t size, mode_t mode) {
        auto parent = parentOf(steps);
        if (!parent) return fail(parent.error());
        Fd file(::openat(parent->get(), steps.back().c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file) {
            if (errno == EEXIST) return fail(damaged()); // the same name twice
            return fail(writeFailed(steps.back(), errno));
        }
        std::vector<unsigned char> buffer(256 * 1024);
        std::uint64_t left = size;
        while (left > 0) {
            auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            auto got = in_.readExactly(buffer.data(), chunk);
            if (!got) return fail(got.error());
            if (!*got) return fail(damaged());
            std::size_t written = 0;
            while (written < chunk) {
                ssize_t n = ::write(file.get(), buffer.data() + written, chunk - written);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return fail(writeFailed(steps.back(), errno));
                written += static_cast<std::size_t>(n);
            }
            left -= chunk;
        }
        if (auto skipped = in_.skip(padded(size) - size); !skipped) return fail(skipped.error());
        // Owner's bits as archived; nobody else may write, and no set-id bits.
        if (::fchmod(file.get(), (mode & 0755) | 0600) != 0) return fail(writeFailed(steps.back(), errno));
        if (::close(file.release()) != 0) return fail(writeFailed(steps.back(), errno));
        return {};
    }

    Result<void, Error> makeLink(const std::vector<std::string>& steps, const std::string& target) {
        auto parent = parentOf(steps);
        if (!parent) return fail(parent.error());
        if (::symlinkat(target.c_str(), parent->get(), steps.back().c_str()) != 0) {
            if (errno == EEXIST) return fail(damaged());
            return fail(writeFailed(steps.back(), errno));
        }
        std::filesystem::path relative;
        for (const auto& step : steps) relative /= step;
        links_.push_back(relative);
        return {};
    }

    GzipStream& in_;
    std::filesystem::path destination_;
    Fd root_;
    std::optional<std::string> firstFolder_;
    std::vector<std::filesystem::path> links_;
};

} // namespace

bool UpdateArchive::isDamaged(const std::filesystem::path& archive) {
    GzipStream in;
    if (!in.open(archive)) return false;
    std::vector<unsigned char> buffer(256 * 1024);
    std::uint64_t total = 0;
    while (total < kDamageCheckLimit) {
        auto got = in.read(buffer.data(), buffer.size());
        if (!got) return got.error().is(UpdateInstallError::kDomain, UpdateInstallError::archiveUnreadable);
        if (*got == 0) return false;
        total += *got;
    }
    return false;
}

Result<UpdateArchive::Unpacked, Error> UpdateArchive::unpack(const std::filesystem::path& archive,
                                                             const std::filesystem::path& destination) {
    GzipStream in;
    if (auto opened = in.open(archive); !opened) return fail(opened.error());
    Unpacker unpacker(in, destination);
    return unpacker.run();
}

} // namespace talvora
