#pragma once

#include "KeldrinCore/HttpTransfer.h"
#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/Result.h"
#include "services/ReleaseVersions.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// Where the releases are published: the static update feed and the hosting service's release listing.
struct ReleaseEndpoints {
    std::string feedUrl;
    std::string listingUrl;
    // A certificate trusted besides the system's authorities; only tests set it.
    std::string extraTrustedCertificateFile;

    // The application's own.
    static ReleaseEndpoints standard();
};

// Fetches the list of published releases: the update feed when it serves a usable document, else the
// release listing. Blocking; run it off the main thread. https only, redirects followed to https
// addresses only, no credentials sent.
class ReleaseLookup {
public:
    static constexpr long kTimeoutSeconds = 60;
    static constexpr int kMaxRedirects = 10;
    static constexpr std::size_t kMaxDocumentBytes = 8u << 20;

    // `runningVersion`: the version the client names itself with ("unknown" when empty); `shortTime`:
    // a moment as a short local time ("3:42 PM"), for the rate-limit message.
    ReleaseLookup(ReleaseEndpoints endpoints, std::string runningVersion,
                  std::function<std::string(Date)> shortTime);

    // The feed's releases in document order, or the listing's; a failure of the feed is never reported,
    // only the listing's (a transfer error as it came, else a ReleaseLookupError).
    // A stop request ends a transfer under way with the cancellation error.
    Result<std::vector<Release>, Error> fetchReleases(std::stop_token stop = {}) const;
    Result<std::vector<Release>, Error> fetchReleasesFromListing(std::stop_token stop = {}) const;

    // A transfer's failure in the updater's words: the update server could not be reached, or its answer
    // could not be used. The transfer's own cause is logged, not shown; any other error (a cancellation,
    // a failure of the body's receiver) passes unchanged.
    static Error transferFailure(const Error& error);

    // The moment the listing's "X-RateLimit-Reset" names (seconds since 1970), as a short local time.
    static std::optional<std::string> rateLimitResetDescription(const keldrin::HttpResponse& response,
                                                                const std::function<std::string(Date)>& shortTime);

private:
    Result<keldrin::HttpResponse, Error> get(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                                             std::stop_token stop) const;

    ReleaseEndpoints endpoints_;
    std::string runningVersion_;
    std::function<std::string(Date)> shortTime_;
};

} // namespace talvora
