#include "services/ReleaseLookup.h"

#include "KeldrinCore/HubClientError.h"
#include "KeldrinCore/TransferFailure.h"
#include "foundation/Log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace talvora {

using keldrin::HttpRequest;
using keldrin::HttpResponse;
using keldrin::HttpTransfer;
using keldrin::HttpUrl;

namespace {

const Logger& releaseLookupLog() {
    static const Logger logger("Updates");
    return logger;
}

bool isSuccess(long status) { return status >= 200 && status <= 299; }

Error refused(const std::string& what) { return Error("ReleaseLookup", 1, what); }

} // namespace

Error ReleaseLookup::transferFailure(const Error& error) {
    using keldrin::TransferFailure;
    // A cancellation, or a failure of the caller's own (writing the body), keeps its words.
    if (error.domain != keldrin::HubClientError::kDomain) return error;
    // The cause (a host name, the HTTP library's wording) helps whoever reads the log, not the user.
    releaseLookupLog().info("update server transfer failed: %s", TransferFailure::cause(error).c_str());
    constexpr std::string_view server = "The update server";
    if (error.is(keldrin::HubClientError::kDomain, keldrin::HubClientError::ResponseError))
        return Error("ReleaseLookup", 3, TransferFailure::unusableAnswer(server));
    return Error("ReleaseLookup", 2, TransferFailure::unreachable(server));
}

ReleaseEndpoints ReleaseEndpoints::standard() {
    return ReleaseEndpoints{"https://talvora.github.io/talvora/updates.json",
                            "https://api.github.com/repos/talvora/talvora/releases?per_page=100", ""};
}

ReleaseLookup::ReleaseLookup(ReleaseEndpoints endpoints, std::string runningVersion,
                             std::function<std::string(Date)> shortTime)
    : endpoints_(std::move(endpoints)), runningVersion_(std::move(runningVersion)),
      shortTime_(std::move(shortTime)) {}

Result<HttpResponse, Error> ReleaseLookup::get(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                                               std::stop_token stop) const {
    HttpRequest request;
    request.headers = std::move(headers);
    request.connectTimeoutSeconds = kTimeoutSeconds;
    request.timeoutSeconds = kTimeoutSeconds;
    request.maxBodyBytes = kMaxDocumentBytes;
    request.extraTrustedCertificateFile = endpoints_.extraTrustedCertificateFile;
    for (int hop = 0;; ++hop) {
        auto target = HttpUrl::parse(url);
        if (!target || target->scheme != "https" || target->hasUserInfo)
            return fail(refused("Release information is only fetched from https addresses."));
        request.url = url;
        auto response = HttpTransfer::perform(request, nullptr, nullptr, stop);
        if (!response) return fail(transferFailure(response.error()));
        if (!HttpTransfer::isRedirect(response->status)) return response;
        auto location = response->header("location");
        if (!location || hop >= kMaxRedirects) return response; // an answer outside 2xx, reported as such
        auto next = HttpTransfer::resolveLocation(url, *location);
        if (!next) return fail(refused("The update server redirected to an unusable address."));
        releaseLookupLog().info("release lookup redirected to %s", HttpTransfer::redacted(*next).c_str());
        url = *next;
    }
}

Result<std::vector<Release>, Error> ReleaseLookup::fetchReleases(std::stop_token stop) const {
    auto response = get(endpoints_.feedUrl, {{"Accept", "application/json"}}, stop);
    if (!response && response.error().isCancellation()) return fail(response.error());
    if (response && isSuccess(response->status)) {
        auto feed = UpdateFeed::decode(response->body);
        if (feed && feed->schemaVersion == 1 && !feed->releases.empty()) return std::move(feed->releases);
        releaseLookupLog().info("the update feed is not usable; asking the release listing");
    } else {
        releaseLookupLog().info("the update feed failed (%s); asking the release listing",
                                response ? ("status " + std::to_string(response->status)).c_str()
                                         : response.error().message.c_str());
    }
    return fetchReleasesFromListing(stop);
}

Result<std::vector<Release>, Error> ReleaseLookup::fetchReleasesFromListing(std::stop_token stop) const {
    auto response = get(endpoints_.listingUrl, {{"Accept", "application/vnd.github+json"},
                                                {"X-GitHub-Api-Version", "2022-11-28"},
                                                {"User-Agent", "Talvora/" + (runningVersion_.empty()
                                                                                 ? std::string("unknown")
                                                                                 : runningVersion_)}},
                        stop);
    if (!response) return fail(response.error());
    if (!isSuccess(response->status)) {
        return fail(ReleaseLookupError::httpStatus(static_cast<int>(response->status),
                                                   rateLimitResetDescription(*response, shortTime_))
                        .toError());
    }
    auto releases = decodeReleaseListing(response->body);
    if (!releases) return fail(ReleaseLookupError::invalidManifest().toError());
    return std::move(*releases);
}

std::optional<std::string> ReleaseLookup::rateLimitResetDescription(const HttpResponse& response,
                                                                    const std::function<std::string(Date)>& shortTime) {
    auto header = response.header("x-ratelimit-reset");
    if (!header || header->empty() || !shortTime) return std::nullopt;
    const char* begin = header->c_str();
    if (std::isspace(static_cast<unsigned char>(*begin))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(begin, &end);
    if (end != begin + header->size() || errno == ERANGE || !std::isfinite(seconds)) return std::nullopt;
    std::string text = shortTime(Date{seconds});
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace talvora
