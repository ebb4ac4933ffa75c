#pragma once

#include "KeldrinCore/ModelHubClient.h"
#include "KeldrinCore/Progress.h"
#include "KeldrinCore/Repo.h"

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora::keldrin {

// The Whisper engine's one door to the model hub: builds a client and hands its calls through unchanged
// (no retries, no wrapping of failures). Callers build a fresh wrapper for each operation.
class HubApiWrapper {
public:
    // Missing values fall back to the client's defaults: endpoint and token from the environment, the
    // download base in the user's data folder. The offline mode is automatic.
    HubApiWrapper(std::optional<std::filesystem::path> downloadBase, std::optional<std::string> hubToken,
                  std::optional<std::string> endpoint, bool useBackgroundSession);
    // A wrapper over a client built with any settings (an explicit offline mode, short time-outs in tests).
    explicit HubApiWrapper(ModelHubClient::Settings settings);

    // No download base, token or endpoint; background session off.
    static const HubApiWrapper& shared();

    Result<std::vector<std::string>, Error> getFilenames(const Repo& repo, const std::string& revision,
                                                         const std::vector<std::string>& globs,
                                                         std::stop_token stop = {}) const;
    Result<ModelHubClient::RevisionListing, Error> listRevision(const Repo& repo, const std::string& revision,
                                                                const std::vector<std::string>& globs,
                                                                std::stop_token stop = {}) const {
        return impl_->listRevision(repo, revision, globs, stop);
    }
    Result<std::filesystem::path, Error> snapshot(const Repo& repo, const std::string& revision,
                                                  const std::vector<std::string>& globs,
                                                  const ProgressHandler& progressHandler,
                                                  std::stop_token stop = {}) const;
    // The names recorded by the last online snapshot of the revision; no network.
    Result<std::vector<std::string>, Error> getLocalFilenames(const Repo& repo, const std::string& revision,
                                                              const std::vector<std::string>& globs) const;
    // Snapshot from the mirror alone, as when offline: succeeds only for a complete earlier download.
    Result<std::filesystem::path, Error> localSnapshot(const Repo& repo, const std::string& revision,
                                                       const std::vector<std::string>& globs) const;
    // <download base>/<kind>/<organisation>/<name>, whether or not it exists.
    std::filesystem::path localRepoLocation(const Repo& repo) const;

    bool isOffline() const { return impl_->isOffline(); }
    const ModelHubClient& client() const { return *impl_; }

private:
    std::shared_ptr<const ModelHubClient> impl_;
    std::shared_ptr<const ModelHubClient> offlineImpl_;
};

} // namespace talvora::keldrin
