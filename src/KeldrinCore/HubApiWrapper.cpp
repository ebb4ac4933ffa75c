#include "KeldrinCore/HubApiWrapper.h"

namespace talvora::keldrin {

namespace {

ModelHubClient::Settings makeSettings(std::optional<std::filesystem::path> downloadBase,
                                      std::optional<std::string> hubToken,
                                      std::optional<std::string> endpoint, bool useBackgroundSession) {
    ModelHubClient::Settings settings;
    settings.downloadBase = std::move(downloadBase);
    settings.token = std::move(hubToken);
    settings.endpoint = std::move(endpoint);
    settings.useBackgroundSession = useBackgroundSession;
    return settings;
}

} // namespace

HubApiWrapper::HubApiWrapper(std::optional<std::filesystem::path> downloadBase,
                             std::optional<std::string> hubToken, std::optional<std::string> endpoint,
                             bool useBackgroundSession)
    : HubApiWrapper(makeSettings(std::move(downloadBase), std::move(hubToken), std::move(endpoint),
                                 useBackgroundSession)) {}

HubApiWrapper::HubApiWrapper(ModelHubClient::Settings settings) {
    impl_ = std::make_shared<const ModelHubClient>(settings);
    settings.offlineMode = true;
    offlineImpl_ = std::make_shared<const ModelHubClient>(std::move(settings));
}

const HubApiWrapper& HubApiWrapper::shared() {
    static const HubApiWrapper wrapper(std::nullopt, std::nullopt, std::nullopt, false);
    return wrapper;
}

Result<std::vector<std::string>, Error> HubApiWrapper::getFilenames(const Repo& repo,
                                                                    const std::string& revision,
                                                                    const std::vector<std::string>& globs,
                                                                    std::stop_token stop) const {
    return impl_->getFilenames(repo, revision, globs, stop);
}

Result<std::filesystem::path, Error> HubApiWrapper::snapshot(const Repo& repo, const std::string& revision,
                                                             const std::vector<std::string>& globs,
                                                             const ProgressHandler& progressHandler,
                                                             std::stop_token stop) const {
    return impl_->snapshot(repo, revision, globs, progressHandler, stop);
}

Result<std::vector<std::string>, Error>
HubApiWrapper::getLocalFilenames(const Repo& repo, const std::string& revision,
                                 const std::vector<std::string>& globs) const {
    return impl_->localFilenames(repo, revision, globs);
}

Result<std::filesystem::path, Error>
HubApiWrapper::localSnapshot(const Repo& repo, const std::string& revision,
                             const std::vector<std::string>& globs) const {
    return offlineImpl_->snapshot(repo, revision, globs);
}

std::filesystem::path HubApiWrapper::localRepoLocation(const Repo& repo) const {
    return impl_->localRepoLocation(repo);
}

} // namespace talvora::keldrin
