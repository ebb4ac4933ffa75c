#pragma once

#include "KeldrinCore/Progress.h"
#include "KeldrinCore/Repo.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace talvora::keldrin {

// Lists and mirrors the files of model-hub repositories over HTTP.
//
// Mirror layout: <download base>/<kind>/<organisation>/<name>/<repository-relative path>. The client's own
// records (one per file: commit, version tag, size, time; one listing per revision) live in the hidden
// folder ".talvora-hub" inside each repository folder. Downloads go to a temporary file in that folder and
// take their final name only when complete and verified, so an interrupted download leaves the old file or
// none. File names from the hub are checked before they touch the disk.
//
// The access token goes only to the hub's own address (scheme, host and port of the endpoint) and only over
// https or to this machine; a redirect elsewhere is followed without it. The token is never logged.
// Receives the overall progress of a snapshot. Each file counts for its size in bytes as the hub gives it; the
// file in transfer is a child progress of 100 units.
using ProgressHandler = std::function<void(const Progress&)>;

class ModelHubClient {
public:
    // Reads one environment variable; nothing when unset.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    struct Settings {
        std::optional<std::filesystem::path> downloadBase; // default: "<data home>/talvora-hub"
        std::optional<std::string> token;       // nothing: from the environment or the token file; "": none
        std::optional<std::string> endpoint;    // nothing: from the environment
        bool useBackgroundSession = false;      // kept for callers; downloads here always run in the call
        std::optional<bool> offlineMode;        // nothing: offline while the machine has no usable network
        Environment environment;                // default: the process environment
        std::function<bool()> networkAvailable; // default: any non-loopback interface up with an address
        long connectTimeoutSeconds = 30;
        long requestTimeoutSeconds = 60; // listing and metadata requests
        long stallTimeoutSeconds = 60;   // file downloads: give up after this long without data
    };

    static constexpr const char* kEndpointVariable = "TALVORA_HUB_ENDPOINT";
    static constexpr const char* kTokenVariable = "TALVORA_HUB_TOKEN";
    static constexpr const char* kTokenPathVariable = "TALVORA_HUB_TOKEN_PATH";
    static constexpr const char* kMetadataFolder = ".talvora-hub";

    explicit ModelHubClient(Settings settings);

    const std::filesystem::path& downloadBase() const { return downloadBase_; }
    // Empty when neither the caller nor the environment named one; requests then fail.
    const std::string& endpoint() const { return endpoint_; }
    bool hasToken() const { return !token_.empty(); }
    bool useBackgroundSession() const { return settings_.useBackgroundSession; }
    bool isOffline() const;

    // The repository-relative paths of the repository's files at the revision that match any of the shell
    // patterns (fnmatch without flags: "*" crosses "/"). No pattern: every file, in the hub's order.
    Result<std::vector<std::string>, Error> getFilenames(const Repo& repo, const std::string& revision,
                                                         const std::vector<std::string>& globs,
                                                         std::stop_token stop = {}) const;

    // The commit the revision names now and its matching files, from one listing request.
    struct RevisionListing {
        std::string commit; // empty when the hub does not say
        std::vector<std::string> names;
    };
    Result<RevisionListing, Error> listRevision(const Repo& repo, const std::string& revision,
                                                const std::vector<std::string>& globs,
                                                std::stop_token stop = {}) const;

    // Makes the matching files present in the mirror and returns the repository folder. Online, a file
    // whose version tag matches its record is not fetched again. Offline, the hub is not contacted: the
    // call succeeds only when the last listing at this revision is recorded and every matching file of it
    // is in the mirror as recorded.
    Result<std::filesystem::path, Error> snapshot(const Repo& repo, const std::string& revision,
                                                  const std::vector<std::string>& globs,
                                                  const ProgressHandler& progressHandler = nullptr,
                                                  std::stop_token stop = {}) const;

    // Like getFilenames, from the listing recorded by the last online snapshot at the revision; no network.
    Result<std::vector<std::string>, Error> localFilenames(const Repo& repo, const std::string& revision,
                                                           const std::vector<std::string>& globs) const;

    // <download base>/<kind>/<id>; no file-system access.
    std::filesystem::path localRepoLocation(const Repo& repo) const;

    // A path that stays inside the folder it is appended to: non-empty "/"-separated segments, none "." or
    // "..", no leading "/", no backslash, NUL or other control character, and not in our records folder.
    static bool isSafeRelativePath(std::string_view path);
    // Names matching any pattern, each once, in first-seen order; every name when there is no pattern.
    static std::vector<std::string> filter(const std::vector<std::string>& names,
                                           const std::vector<std::string>& globs);

private:
    struct Listing;
    struct FileMetadata;
    Result<Listing, Error> list(const Repo& repo, const std::string& revision, std::stop_token stop) const;
    Result<FileMetadata, Error> fetchMetadata(const std::string& url, const std::string& file,
                                              std::stop_token stop) const;
    Result<void, Error> downloadFile(const std::string& url, const std::filesystem::path& repoFolder,
                                     const std::string& file, const FileMetadata& metadata,
                                     const std::function<void(double)>& fileProgress,
                                     std::stop_token stop) const;
    Result<std::filesystem::path, Error> offlineSnapshot(const Repo& repo, const std::string& revision,
                                                         const std::vector<std::string>& globs) const;
    Result<void, Error> checkRequest(const Repo& repo, const std::string& revision) const;
    std::vector<std::pair<std::string, std::string>> authorizationFor(const std::string& url) const;
    std::string fileURL(const Repo& repo, const std::string& revision, const std::string& file) const;

    Settings settings_;
    std::filesystem::path downloadBase_;
    std::string endpoint_;
    std::string token_;
};

} // namespace talvora::keldrin
