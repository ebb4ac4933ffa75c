#include "KeldrinCore/ModelHubClient.h"

#include "KeldrinCore/FoundationHelpers.h"
#include "KeldrinCore/HttpTransfer.h"
#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/Logging.h"

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/JsonReader.h"
#include "foundation/Paths.h"

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace talvora::keldrin {

namespace fs = std::filesystem;

struct ModelHubClient::Listing {
    std::string commit;
    std::vector<std::string> names; // every file of the revision, in the hub's order
};

struct ModelHubClient::FileMetadata {
    std::string commit;
    std::string etag;
    std::optional<std::int64_t> size;
};

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::int64_t kFileProgressUnits = 100;

// A repository's listing (from the hub, and the copy of it kept beside the download) names each of its
// files: a model's few dozen take a few kilobytes once read, and a hundred thousand files about 50 MiB. A
// listing of countless tiny values would take 20 to 40 times its length. A file's record is three values.
constexpr json::Limits kListingLimits{.maxMemory = 128u << 20};
constexpr json::Limits kRecordLimits{.maxBytes = 1u << 20, .maxMemory = 8u << 20};

// How much each file of a snapshot counts in its progress: its size, so the bar moves with the bytes. A file
// whose size the hub did not say counts as the average of the others (or all alike when none is known), and
// an empty file still counts for one unit so that its completion shows.
std::vector<std::int64_t> progressWeights(const std::vector<std::optional<std::int64_t>>& sizes) {
    std::int64_t knownTotal = 0;
    std::int64_t knownCount = 0;
    for (const auto& size : sizes) {
        if (size && *size >= 0) {
            knownTotal += *size;
            ++knownCount;
        }
    }
    std::int64_t unknownWeight = knownCount > 0 ? std::max<std::int64_t>(1, knownTotal / knownCount) : 1;
    std::vector<std::int64_t> weights;
    weights.reserve(sizes.size());
    for (const auto& size : sizes) {
        weights.push_back(size && *size >= 0 ? std::max<std::int64_t>(1, *size) : unknownWeight);
    }
    return weights;
}

std::string hexString(const unsigned char* bytes, size_t count) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
    return out;
}

// SHA-256 of a text, in hex: a flat, collision-free record name for any repository path or revision.
std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return hexString(digest, length);
}

bool isSha256Hex(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::int64_t> parseSize(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (INT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// W/"abc" and "abc" both give abc.
std::string normalizedEtag(std::string etag) {
    if (etag.rfind("W/", 0) == 0) etag = etag.substr(2);
    std::string out;
    for (char c : etag) {
        if (c != '"') out.push_back(c);
    }
    return out;
}

std::optional<Error> statusError(long status, const std::string& url) {
    if (status >= 200 && status < 300) return std::nullopt;
    if (status == 401 || status == 403) return HubClientError::authorizationRequired();
    if (status == 404) {
        std::string path = url.substr(0, url.find_first_of("?#"));
        size_t slash = path.find_last_of('/');
        return HubClientError::fileNotFound(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return HubClientError::httpStatusCode(status);
}

bool systemHasNetwork() {
    ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0) return true; // cannot tell: try the network
    bool found = false;
    for (ifaddrs* entry = addresses; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        unsigned flags = entry->ifa_flags;
        found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(addresses);
    return found;
}

fs::path metadataFolder(const fs::path& repoFolder) { return repoFolder / ModelHubClient::kMetadataFolder; }
fs::path recordPath(const fs::path& repoFolder, const std::string& file) {
    return metadataFolder(repoFolder) / "files" / (sha256Hex(file) + ".json");
}
fs::path listingPath(const fs::path& repoFolder, const std::string& revision) {
    return metadataFolder(repoFolder) / "revisions" / (sha256Hex(revision) + ".json");
}

struct FileRecord {
    std::string commit;
    std::string etag;
    std::int64_t size = 0;
};

// Nothing when there is no record; an error when it cannot be read.
Result<std::optional<FileRecord>, Error> readRecord(const fs::path& repoFolder, const std::string& file) {
    fs::path path = recordPath(repoFolder, file);
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::optional<FileRecord>();
    auto text = files::read(path, kRecordLimits.maxBytes);
    if (!text) return fail(HubClientError::mirrorDamaged(file, "its record cannot be read"));
    auto json = json::parse(*text, kRecordLimits);
    if (!json || !json->is_object() || !(*json)["size"].is_number_integer()) {
        return fail(HubClientError::mirrorDamaged(file, "its record is malformed"));
    }
    FileRecord record;
    record.commit = json::stringField(*json, "commit").value_or("");
    record.etag = json::stringField(*json, "etag").value_or("");
    record.size = (*json)["size"].get<std::int64_t>();
    return std::optional<FileRecord>(record);
}

Result<void, Error> writeRecord(const fs::path& repoFolder, const std::string& file,
                                const FileRecord& record) {
    fs::path path = recordPath(repoFolder, file);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    Json json = Json::object();
    json["file"] = file;
    json["commit"] = record.commit;
    json["etag"] = record.etag;
    json["size"] = record.size;
    json["downloadedAt"] =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    auto written = files::writeAtomically(path, json.dump(), 0644);
    if (!written) return fail(HubClientError::fileSystemError(written.error()));
    return {};
}

std::optional<std::int64_t> regularFileSize(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// The folder exists (created when missing) and resolves to a place inside the repository folder, so a
// symbolic link planted in the mirror cannot send a download elsewhere.
Result<void, Error> ensureInside(const fs::path& repoFolder, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(HubClientError::fileSystemError(folder.string() + ": " + ec.message()));
    fs::path root = fs::canonical(repoFolder, ec);
    if (ec) return fail(HubClientError::fileSystemError(repoFolder.string() + ": " + ec.message()));
    fs::path resolved = fs::canonical(folder, ec);
    if (ec) return fail(HubClientError::fileSystemError(folder.string() + ": " + ec.message()));
    auto [rootEnd, resolvedIt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (rootEnd != root.end()) {
        return fail(HubClientError::fileSystemError(folder.string() + " leads outside the mirror folder"));
    }
    return {};
}

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    DigestContext() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
    ~DigestContext() { EVP_MD_CTX_free(context); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    void update(std::string_view bytes) { EVP_DigestUpdate(context, bytes.data(), bytes.size()); }
    void copyFrom(const DigestContext& other) { EVP_MD_CTX_copy_ex(context, other.context); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        return hexString(digest, length);
    }
};

// The kept bytes of a download live in the incomplete folder under a name made of hashes of the file's path
// and of its version tag, so a later download of the same version can go on where this one stopped.
std::string partialPrefix(const std::string& file) { return sha256Hex(file) + "-"; }
std::string partialName(const std::string& file, const std::string& etag) {
    return partialPrefix(file) + sha256Hex(etag) + ".part";
}

// Kept bytes of other versions of the file can never be continued: they go (unless another download is
// using them right now).
void removeStalePartials(const fs::path& incomplete, const std::string& file, const std::string& current) {
    std::string prefix = partialPrefix(file);
    std::error_code ec;
    for (fs::directory_iterator it(incomplete, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == current || name.rfind(prefix, 0) != 0) continue;
        int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        std::error_code removeError;
        fs::remove(it->path(), removeError);
        if (fd >= 0) close(fd);
    }
}

// The file a download writes to. Normally the kept bytes of this file and version, locked for the
// download and left in place when the transfer breaks off; when another download holds that lock, a private
// temporary file that goes away with this object. Its content is always a beginning of the file.
class PartialFile {
public:
    static Result<std::unique_ptr<PartialFile>, Error> open(const fs::path& folder, const std::string& name) {
        fs::path path = folder / name;
        int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        struct stat info {};
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            close(fd);
            fd = -1;
        }
        if (fd < 0) {
            // Something that is not a plain file took the name: replace it.
            std::error_code ec;
            fs::remove(path, ec);
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0)
                return fail(HubClientError::fileSystemError(path.string() + ": " + std::strerror(errno)));
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fcntl(fd, F_SETFL, O_APPEND);
            return std::unique_ptr<PartialFile>(new PartialFile(fd, path, false));
        }
        close(fd);
        std::string pattern = (folder / "download-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        fd = mkostemp(buffer.data(), O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return fail(HubClientError::fileSystemError(folder.string() + ": " + std::strerror(errno)));
        fchmod(fd, 0644);
        return std::unique_ptr<PartialFile>(new PartialFile(fd, fs::path(buffer.data()), true));
    }
    ~PartialFile() {
        if (fd_ >= 0) close(fd_);
        if (temporary_ && !finished_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    std::int64_t size() const {
        struct stat info {};
        return fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    }
    // Empty again, for a transfer that starts from the first byte.
    Result<void, Error> restart() {
        if (ftruncate(fd_, 0) != 0) return fail(failure());
        return {};
    }
    // Feeds the first bytes to the digest.
    Result<void, Error> hashPrefix(DigestContext& digest, std::int64_t length, std::stop_token stop) const {
        std::vector<char> buffer(1 << 20);
        std::int64_t offset = 0;
        while (offset < length) {
            if (stop.stop_requested()) return fail(Error::cancelled());
            size_t want = static_cast<size_t>(std::min<std::int64_t>(length - offset, buffer.size()));
            ssize_t got = pread(fd_, buffer.data(), want, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(failure());
            if (got == 0)
                return fail(HubClientError::fileSystemError(path_.string() + ": shorter than expected"));
            digest.update(std::string_view(buffer.data(), static_cast<size_t>(got)));
            offset += got;
        }
        return {};
    }
    Result<void, Error> write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return fail(failure());
            }
            bytes.remove_prefix(static_cast<size_t>(written));
        }
        return {};
    }
    // Bytes that turned out wrong are not worth keeping.
    void discard() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    Result<void, Error> finishAs(const fs::path& destination) {
        if (fsync(fd_) != 0) return fail(failure());
        if (std::rename(path_.c_str(), destination.c_str()) != 0) {
            return fail(HubClientError::fileSystemError(destination.string() + ": " + std::strerror(errno)));
        }
        finished_ = true;
        close(fd_);
        fd_ = -1;
        return {};
    }

private:
    PartialFile(int fd, fs::path path, bool temporary)
        : fd_(fd), path_(std::move(path)), temporary_(temporary) {}
    Error failure() const {
        return HubClientError::fileSystemError(path_.string() + ": " + std::strerror(errno));
    }

    int fd_;
    fs::path path_;
    bool temporary_;
    bool finished_ = false;
};

// The first byte of a "bytes <first>-<last>/<total>" range, when the answer is well formed and its total
// agrees with the announced size.
std::optional<std::int64_t> contentRangeStart(const std::optional<std::string>& header,
                                              std::optional<std::int64_t> announcedSize) {
    if (!header) return std::nullopt;
    std::string text = *header;
    const std::string unit = "bytes ";
    if (text.rfind(unit, 0) != 0) return std::nullopt;
    text = text.substr(unit.size());
    size_t dash = text.find('-');
    size_t slash = text.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) return std::nullopt;
    auto first = parseSize(text.substr(0, dash));
    auto last = parseSize(text.substr(dash + 1, slash - dash - 1));
    std::string totalText = text.substr(slash + 1);
    if (!first || !last || *last < *first) return std::nullopt;
    if (totalText != "*") {
        auto total = parseSize(totalText);
        if (!total || *last >= *total) return std::nullopt;
        if (announcedSize && *total != *announcedSize) return std::nullopt;
    }
    return first;
}

} // namespace

ModelHubClient::ModelHubClient(Settings settings) : settings_(std::move(settings)) {
    if (!settings_.environment) {
        settings_.environment = [](const std::string& name) -> std::optional<std::string> {
            const char* value = std::getenv(name.c_str());
            if (!value) return std::nullopt;
            return std::string(value);
        };
    }
    if (!settings_.networkAvailable) settings_.networkAvailable = &systemHasNetwork;

    downloadBase_ = settings_.downloadBase ? *settings_.downloadBase : paths::dataHome() / "talvora-hub";

    if (settings_.endpoint) {
        endpoint_ = *settings_.endpoint;
    } else if (auto fromEnvironment = settings_.environment(kEndpointVariable)) {
        endpoint_ = *fromEnvironment;
    }
    while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();

    if (settings_.token) {
        token_ = *settings_.token; // an empty token means: send none
    } else {
        auto variable = settings_.environment(kTokenVariable);
        if (variable && !variable->empty()) {
            token_ = *variable;
        } else {
            fs::path tokenFile;
            if (auto path = settings_.environment(kTokenPathVariable); path && !path->empty()) {
                tokenFile = *path;
            } else if (auto config = settings_.environment("XDG_CONFIG_HOME"); config && !config->empty()) {
                tokenFile = fs::path(*config) / "talvora-hub" / "token";
            } else if (auto home = settings_.environment("HOME"); home && !home->empty()) {
                tokenFile = fs::path(*home) / ".config" / "talvora-hub" / "token";
            }
            if (!tokenFile.empty()) {
                if (auto text = files::read(tokenFile, 16 * 1024)) {
                    std::string value = *text;
                    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
                        value.pop_back();
                    token_ = value;
                }
            }
        }
    }
    // A token with a line break would let a header be forged.
    if (token_.find_first_of("\r\n") != std::string::npos) token_.clear();
}

bool ModelHubClient::isOffline() const {
    if (settings_.offlineMode) return *settings_.offlineMode;
    // A hub on this machine is reachable without a network.
    if (auto url = HttpUrl::parse(endpoint_); url && url->isLoopback()) return false;
    return !settings_.networkAvailable();
}

fs::path ModelHubClient::localRepoLocation(const Repo& repo) const {
    return downloadBase_ / rawValue(repo.type) / repo.id;
}

bool ModelHubClient::isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.size() > 1024 || path.front() == '/') return false;
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '\\') return false;
    }
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t end = path.find('/', start);
        std::string_view segment =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (first && segment == kMetadataFolder) return false;
        first = false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> ModelHubClient::filter(const std::vector<std::string>& names,
                                                const std::vector<std::string>& globs) {
    if (globs.empty()) return names;
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& glob : globs) {
        for (const auto& name : matchingGlob(names, glob)) {
            if (seen.insert(name).second) out.push_back(name);
        }
    }
    return out;
}

Result<void, Error> ModelHubClient::checkRequest(const Repo& repo, const std::string& revision) const {
    auto url = HttpUrl::parse(endpoint_);
    if (endpoint_.empty()) {
        return fail(HubClientError::invalidRequest(std::string("no model hub address is configured (set ") +
                                                   kEndpointVariable + ")"));
    }
    if (!url) return fail(HubClientError::invalidRequest("the hub address is not an http or https URL"));
    if (!repo.hasSafeId())
        return fail(HubClientError::invalidRequest("bad repository id \"" + repo.id + "\""));
    if (revision.empty() || revision.size() > 256)
        return fail(HubClientError::invalidRequest("bad revision"));
    for (char c : revision) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return fail(HubClientError::invalidRequest("bad revision"));
        }
    }
    return {};
}

std::vector<std::pair<std::string, std::string>>
ModelHubClient::authorizationFor(const std::string& url) const {
    if (token_.empty()) return {};
    auto endpoint = HttpUrl::parse(endpoint_);
    auto target = HttpUrl::parse(url);
    if (!endpoint || !target || !endpoint->sameOrigin(*target)) return {};
    if (target->scheme != "https" && !target->isLoopback()) return {};
    return {{"Authorization", "Bearer " + token_}};
}

std::string ModelHubClient::fileURL(const Repo& repo, const std::string& revision,
                                    const std::string& file) const {
    std::string url = endpoint_;
    if (repo.type != RepoType::models) url += std::string("/") + rawValue(repo.type);
    url += "/" + repo.id + "/resolve/" + HttpTransfer::escapeSegment(revision) + "/";
    size_t start = 0;
    while (true) {
        size_t end = file.find('/', start);
        url += HttpTransfer::escapeSegment(
            std::string_view(file).substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        url += "/";
        start = end + 1;
    }
    return url;
}

namespace {

// Follows redirects itself so that each hop gets only the headers meant for its origin.
template <class HeadersFor>
Result<HttpResponse, Error>
send(HttpRequest request, const HeadersFor& headersFor,
     const std::vector<std::pair<std::string, std::string>>& fixedHeaders, const HttpTransfer::BodySink& sink,
     const HttpTransfer::ProgressCallback& progress, std::stop_token stop,
     bool stopAtRedirectWithEtag = false, const HttpTransfer::ResponseStart& onStart = nullptr) {
    for (int hop = 0;; ++hop) {
        request.headers = fixedHeaders;
        for (auto& header : headersFor(request.url)) request.headers.push_back(header);
        auto response = HttpTransfer::perform(request, sink, progress, stop, onStart);
        if (!response) return response;
        if (!HttpTransfer::isRedirect(response->status)) return response;
        if (stopAtRedirectWithEtag && (response->header("x-linked-etag") || response->header("etag"))) {
            return response;
        }
        auto location = response->header("location");
        if (!location) return fail(HubClientError::responseError("a redirect without a location"));
        if (hop >= kMaxRedirects) return fail(HubClientError::responseError("too many redirects"));
        auto next = HttpTransfer::resolveLocation(request.url, *location);
        if (!next) return fail(HubClientError::responseError("a redirect to an unusable address"));
        auto from = HttpUrl::parse(request.url);
        auto to = HttpUrl::parse(*next);
        if (from && to && from->scheme == "https" && to->scheme == "http" && !to->isLoopback()) {
            return fail(HubClientError::responseError("a redirect from https to plain http was refused"));
        }
        Logging::debug("[ModelHubClient] Redirected to", HttpTransfer::redacted(*next));
        request.url = *next;
    }
}

} // namespace

Result<ModelHubClient::Listing, Error> ModelHubClient::list(const Repo& repo, const std::string& revision,
                                                            std::stop_token stop) const {
    if (auto checked = checkRequest(repo, revision); !checked) return fail(checked.error());
    HttpRequest request;
    request.url = endpoint_ + "/api/" + rawValue(repo.type) + "/" + repo.id + "/revision/" +
                  HttpTransfer::escapeSegment(revision);
    request.connectTimeoutSeconds = settings_.connectTimeoutSeconds;
    request.timeoutSeconds = settings_.requestTimeoutSeconds;
    Logging::debug("[ModelHubClient] Listing", HttpTransfer::redacted(request.url));
    auto response = send(
        request, [this](const std::string& url) { return authorizationFor(url); }, {}, nullptr, nullptr,
        stop);
    if (!response) return fail(response.error());
    if (auto error = statusError(response->status, request.url)) return fail(*error);

    auto json = json::parse(response->body, kListingLimits);
    if (!json || !json->is_object() || !json->contains("siblings") || !(*json)["siblings"].is_array()) {
        return fail(HubClientError::responseError("the repository listing is not in the expected form"));
    }
    Listing listing;
    listing.commit = json::stringField(*json, "sha").value_or("");
    for (const auto& sibling : (*json)["siblings"]) {
        if (!sibling.is_object())
            return fail(HubClientError::responseError("a listing entry is not an object"));
        auto name = json::stringField(sibling, "rfilename");
        if (!name) return fail(HubClientError::responseError("a listing entry has no file name"));
        listing.names.push_back(*name);
    }
    return listing;
}

Result<std::vector<std::string>, Error> ModelHubClient::getFilenames(const Repo& repo,
                                                                     const std::string& revision,
                                                                     const std::vector<std::string>& globs,
                                                                     std::stop_token stop) const {
    auto listing = listRevision(repo, revision, globs, stop);
    if (!listing) return fail(listing.error());
    return std::move(listing->names);
}

Result<ModelHubClient::RevisionListing, Error>
ModelHubClient::listRevision(const Repo& repo, const std::string& revision,
                             const std::vector<std::string>& globs, std::stop_token stop) const {
    auto listing = list(repo, revision, stop);
    if (!listing) return fail(listing.error());
    auto names = filter(listing->names, globs);
    for (const auto& name : names) {
        if (!isSafeRelativePath(name)) return fail(HubClientError::unsafeFileName(name));
    }
    return RevisionListing{listing->commit, std::move(names)};
}

Result<ModelHubClient::FileMetadata, Error>
ModelHubClient::fetchMetadata(const std::string& url, const std::string& file, std::stop_token stop) const {
    HttpRequest request;
    request.head = true;
    request.url = url;
    request.connectTimeoutSeconds = settings_.connectTimeoutSeconds;
    request.timeoutSeconds = settings_.requestTimeoutSeconds;
    auto response = send(
        request, [this](const std::string& target) { return authorizationFor(target); },
        {{"Accept-Encoding", "identity"}}, nullptr, nullptr, stop, /*stopAtRedirectWithEtag=*/true);
    if (!response) return fail(response.error());
    bool redirected = HttpTransfer::isRedirect(response->status);
    if (!redirected) {
        if (auto error = statusError(response->status, url)) return fail(*error);
    }
    FileMetadata metadata;
    metadata.commit = response->header("x-repo-commit").value_or("");
    auto etag = response->header("x-linked-etag");
    if (!etag) etag = response->header("etag");
    if (!etag || normalizedEtag(*etag).empty()) {
        return fail(HubClientError::responseError("no version tag for \"" + file + "\""));
    }
    metadata.etag = normalizedEtag(*etag);
    metadata.size = parseSize(response->header("x-linked-size"));
    // The length of a redirect answer is that of its own body, not of the file.
    if (!metadata.size && !redirected) metadata.size = parseSize(response->header("content-length"));
    return metadata;
}

Result<void, Error> ModelHubClient::downloadFile(const std::string& url, const fs::path& repoFolder,
                                                 const std::string& file, const FileMetadata& metadata,
                                                 const std::function<void(double)>& fileProgress,
                                                 std::stop_token stop) const {
    fs::path destination = repoFolder / file;
    if (auto inside = ensureInside(repoFolder, destination.parent_path()); !inside) return inside;
    fs::path incomplete = metadataFolder(repoFolder) / "incomplete";
    if (auto inside = ensureInside(repoFolder, incomplete); !inside) return inside;
    const std::string keptName = partialName(file, metadata.etag);
    removeStalePartials(incomplete, file, keptName);
    auto opened = PartialFile::open(incomplete, keptName);
    if (!opened) return fail(opened.error());
    PartialFile& partial = **opened;

    std::int64_t kept = partial.size();
    if (kept > 0 && metadata.size && kept >= *metadata.size) {
        // Nothing left to ask for: the bytes are not a beginning of this version. Start over.
        if (auto restarted = partial.restart(); !restarted) return restarted;
        kept = 0;
    }
    // Large files are tagged with the SHA-256 of their content, which must cover the kept bytes too. They
    // are hashed before the transfer, so that reading them never holds up a running one.
    const bool checksummed = isSha256Hex(metadata.etag);
    DigestContext keptDigest;
    if (kept > 0 && checksummed) {
        if (auto hashed = partial.hashPrefix(keptDigest, kept, stop); !hashed) return hashed;
    }

    HttpRequest request;
    request.connectTimeoutSeconds = settings_.connectTimeoutSeconds;
    request.timeoutSeconds = 0;
    request.stallTimeoutSeconds = settings_.stallTimeoutSeconds;
    auto headersFor = [this](const std::string& target) { return authorizationFor(target); };

    // At most two rounds: one that continues the kept bytes, and one from the start when the server cannot.
    while (true) {
        const bool resuming = kept > 0;
        DigestContext digest;
        std::int64_t received = kept; // bytes of the file in the partial file, this transfer's included
        std::int64_t done = kept;     // bytes that were there before this transfer's body began
        bool cannotContinue = false;

        std::vector<std::pair<std::string, std::string>> headers{{"Accept-Encoding", "identity"}};
        if (resuming) headers.emplace_back("Range", "bytes=" + std::to_string(kept) + "-");

        HttpTransfer::ResponseStart onStart = [&](const HttpResponse& head) -> Result<void, Error> {
            if (head.status == 206) {
                auto first = contentRangeStart(head.header("content-range"), metadata.size);
                if (!resuming || !first || *first != kept) {
                    cannotContinue = true;
                    return fail(HubClientError::responseError("a partial answer for \"" + file +
                                                              "\" that does not continue the kept bytes"));
                }
                digest.copyFrom(keptDigest);
                return {};
            }
            // The whole file again: the kept bytes go.
            received = 0;
            done = 0;
            return partial.restart();
        };
        HttpTransfer::BodySink sink = [&](std::string_view chunk) -> Result<void, Error> {
            received += static_cast<std::int64_t>(chunk.size());
            if (metadata.size && received > *metadata.size) {
                return fail(HubClientError::integrityMismatch(file, "more bytes than announced"));
            }
            digest.update(chunk);
            return partial.write(chunk);
        };
        HttpTransfer::ProgressCallback progress = [&](std::int64_t got, std::int64_t expected) {
            std::int64_t total = metadata.size.value_or(expected > 0 ? done + expected : 0);
            if (fileProgress && total > 0) {
                fileProgress(std::min(1.0, static_cast<double>(done + got) / static_cast<double>(total)));
            }
        };

        request.url = url;
        auto response = send(request, headersFor, headers, sink, progress, stop, false, onStart);
        if (!response) {
            if (cannotContinue && resuming) {
                Logging::debug("[ModelHubClient] Cannot continue", file, "- starting over");
                if (auto restarted = partial.restart(); !restarted) return restarted;
                kept = 0;
                continue;
            }
            // A break in the transfer keeps what arrived; bytes that are known to be wrong do not stay.
            if (HubClientError::is(response.error(), HubClientError::IntegrityMismatch)) partial.discard();
            return fail(response.error());
        }
        if (response->status == 416 && resuming) {
            Logging::debug("[ModelHubClient] The kept bytes of", file, "were refused - starting over");
            if (auto restarted = partial.restart(); !restarted) return restarted;
            kept = 0;
            continue;
        }
        if (auto error = statusError(response->status, url)) return fail(*error);
        if (metadata.size && received != *metadata.size) {
            partial.discard();
            return fail(HubClientError::integrityMismatch(
                file, std::to_string(received) + " bytes instead of " + std::to_string(*metadata.size)));
        }
        if (checksummed && digest.hex() != metadata.etag) {
            partial.discard();
            return fail(HubClientError::integrityMismatch(file, "checksum differs"));
        }
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(destination, ec))) {
            return fail(HubClientError::fileSystemError(destination.string() + " is a folder"));
        }
        if (auto finished = partial.finishAs(destination); !finished) return finished;
        return writeRecord(repoFolder, file, FileRecord{metadata.commit, metadata.etag, received});
    }
}

Result<fs::path, Error> ModelHubClient::snapshot(const Repo& repo, const std::string& revision,
                                                 const std::vector<std::string>& globs,
                                                 const ProgressHandler& progressHandler,
                                                 std::stop_token stop) const {
    if (isOffline()) return offlineSnapshot(repo, revision, globs);

    auto listing = list(repo, revision, stop);
    if (!listing) return fail(listing.error());
    auto files = filter(listing->names, globs);
    for (const auto& name : files) {
        if (!isSafeRelativePath(name)) return fail(HubClientError::unsafeFileName(name));
    }

    fs::path repoFolder = localRepoLocation(repo);
    std::error_code ec;
    fs::create_directories(metadataFolder(repoFolder), ec);
    if (ec) return fail(HubClientError::fileSystemError(repoFolder.string() + ": " + ec.message()));
    {
        Json recorded = Json::object();
        recorded["revision"] = revision;
        recorded["commit"] = listing->commit;
        recorded["files"] = listing->names;
        fs::path path = listingPath(repoFolder, revision);
        fs::create_directories(path.parent_path(), ec);
        auto written = files::writeAtomically(path, recorded.dump(), 0644);
        if (!written) return fail(HubClientError::fileSystemError(written.error()));
    }

    // Every file's version is asked first, so that each file can count for its size in the progress: the
    // weights of a model are nearly the whole download, and the small files around them next to nothing.
    struct PlannedFile {
        const std::string* name;
        std::string url;
        FileMetadata metadata;
        std::optional<std::int64_t> localSize;
        bool current = false;
        std::string recordedCommit;
    };
    std::vector<PlannedFile> planned;
    planned.reserve(files.size());
    for (const auto& file : files) {
        if (stop.stop_requested()) return fail(Error::cancelled());
        PlannedFile entry{&file, fileURL(repo, revision, file), {}, std::nullopt, false, {}};
        auto metadata = fetchMetadata(entry.url, file, stop);
        if (!metadata) return fail(metadata.error());
        entry.metadata = std::move(*metadata);
        auto record = readRecord(repoFolder, file);
        entry.localSize = regularFileSize(repoFolder / file);
        const auto& localSize = entry.localSize;
        entry.current = record && *record && localSize && (*record)->etag == entry.metadata.etag &&
                        (*record)->size == *localSize &&
                        (!entry.metadata.size || *entry.metadata.size == *localSize);
        if (entry.current) entry.recordedCommit = (*record)->commit;
        planned.push_back(std::move(entry));
    }
    std::vector<std::optional<std::int64_t>> sizes;
    for (const auto& entry : planned) sizes.push_back(entry.metadata.size);
    std::vector<std::int64_t> weights = progressWeights(sizes);

    std::int64_t totalWeight = 0;
    for (auto weight : weights) totalWeight += weight;
    auto progress = Progress::make(totalWeight);
    auto report = [&] {
        if (progressHandler) progressHandler(*progress);
    };

    for (std::size_t i = 0; i < planned.size(); ++i) {
        const auto& [name, url, metadata, localSize, current, recordedCommit] = planned[i];
        const std::string& file = *name;
        if (stop.stop_requested()) return fail(Error::cancelled());
        auto fileProgress = Progress::make(kFileProgressUnits);
        progress->addChild(fileProgress, weights[i]);
        if (current) {
            Logging::debug("[ModelHubClient] Up to date:", file);
            if (recordedCommit != metadata.commit) {
                writeRecord(repoFolder, file, FileRecord{metadata.commit, metadata.etag, *localSize});
            }
        } else {
            Logging::debug("[ModelHubClient] Downloading", file);
            auto onBytes = [&](double fraction) {
                auto units = static_cast<std::int64_t>(fraction * kFileProgressUnits);
                if (units == fileProgress->completedUnitCount()) return;
                fileProgress->setCompletedUnitCount(units);
                report();
            };
            auto downloaded = downloadFile(url, repoFolder, file, metadata, onBytes, stop);
            if (!downloaded) return fail(downloaded.error());
        }
        fileProgress->setCompletedUnitCount(kFileProgressUnits);
        report();
    }
    return repoFolder;
}

Result<std::vector<std::string>, Error>
ModelHubClient::localFilenames(const Repo& repo, const std::string& revision,
                               const std::vector<std::string>& globs) const {
    if (!repo.hasSafeId())
        return fail(HubClientError::invalidRequest("bad repository id \"" + repo.id + "\""));
    fs::path repoFolder = localRepoLocation(repo);
    fs::path path = listingPath(repoFolder, revision);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        return fail(HubClientError::offlineMirrorIncomplete(repo.id, "it was never downloaded at revision " +
                                                                         revision));
    }
    auto text = files::read(path);
    std::optional<Json> json = text ? json::parse(*text, kListingLimits) : std::nullopt;
    if (!json || !json->is_object() || !(*json)["files"].is_array()) {
        return fail(HubClientError::mirrorDamaged(ModelHubClient::kMetadataFolder,
                                                  "the recorded listing is malformed"));
    }
    std::vector<std::string> names;
    for (const auto& entry : (*json)["files"]) {
        if (!entry.is_string()) {
            return fail(HubClientError::mirrorDamaged(ModelHubClient::kMetadataFolder,
                                                      "the recorded listing is malformed"));
        }
        names.push_back(entry.get<std::string>());
    }
    auto matched = filter(names, globs);
    for (const auto& name : matched) {
        if (!isSafeRelativePath(name)) return fail(HubClientError::unsafeFileName(name));
    }
    return matched;
}

Result<fs::path, Error> ModelHubClient::offlineSnapshot(const Repo& repo, const std::string& revision,
                                                        const std::vector<std::string>& globs) const {
    fs::path repoFolder = localRepoLocation(repo);
    std::error_code ec;
    if (!fs::is_directory(repoFolder, ec)) {
        return fail(HubClientError::offlineMirrorIncomplete(repo.id, "it was never downloaded"));
    }
    auto files = localFilenames(repo, revision, globs);
    if (!files) return fail(files.error());
    for (const auto& file : *files) {
        auto record = readRecord(repoFolder, file);
        if (!record) return fail(record.error());
        auto localSize = regularFileSize(repoFolder / file);
        if (!*record || !localSize) {
            return fail(HubClientError::offlineMirrorIncomplete(repo.id, "\"" + file + "\" is missing"));
        }
        if ((*record)->size != *localSize) {
            return fail(HubClientError::mirrorDamaged(
                file, std::to_string(*localSize) + " bytes instead of " + std::to_string((*record)->size)));
        }
    }
    Logging::debug("[ModelHubClient] Using the local copy of", repo.id, "(offline)");
    return repoFolder;
}

} // namespace talvora::keldrin
