#pragma once

#include "foundation/Error.h"
#include "foundation/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::keldrin {

// The parts of an absolute http or https URL that decide where a request goes.
struct HttpUrl {
    std::string scheme; // lower case
    std::string host;   // lower case, without brackets
    int port = 0;       // the scheme's default when the URL names none
    bool hasUserInfo = false;

    // Same scheme, host and port: credentials given for one may go to the other.
    bool sameOrigin(const HttpUrl& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
    // 127.0.0.0/8, ::1 or "localhost": never leaves the machine.
    bool isLoopback() const;

    static std::optional<HttpUrl> parse(const std::string& url);
};

struct HttpRequest {
    bool head = false; // HEAD instead of GET
    // "GET" when empty (or HEAD above); "POST", "PUT", ... otherwise.
    std::string method;
    std::string url;
    // A header with an empty value removes that header where the HTTP library would add its own
    // ("Accept", "User-Agent", "Expect").
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent as it is, with its length; nothing when absent.
    std::optional<std::string> body;
    long connectTimeoutSeconds = 30;
    // Limit of the whole exchange; 0 for none (large downloads use the stall limit instead).
    long timeoutSeconds = 60;
    // Give up when less than one byte per second arrives for this long; 0 for no limit.
    long stallTimeoutSeconds = 0;
    // Largest body kept in memory when no sink takes it.
    std::size_t maxBodyBytes = 32u << 20;
    // A PEM certificate trusted besides the system's authorities; only tests set it (their local https
    // server has a self-signed certificate). Verification stays on either way.
    std::string extraTrustedCertificateFile;
};

struct HttpResponse {
    long status = 0;
    std::map<std::string, std::string> headers; // names in lower case; the last value of a name wins
    std::string body;                           // empty when a sink took the body

    std::optional<std::string> header(const std::string& lowerCaseName) const;
};

// One HTTP exchange over libcurl: TLS peers and host names verified, http and https only, redirects never
// followed (the caller decides what may go where), no signals.
class HttpTransfer {
public:
    // Receives the body of a 2xx answer piece by piece; an error stops the transfer and is returned.
    using BodySink = std::function<Result<void, Error>(std::string_view chunk)>;
    // Bytes received and expected (0 when unknown).
    using ProgressCallback = std::function<void(std::int64_t received, std::int64_t expected)>;
    // Sees the status and headers of a 2xx answer once, before the sink gets its first byte (at the end
    // when the body is empty); an error stops the transfer and is returned.
    using ResponseStart = std::function<Result<void, Error>(const HttpResponse& head)>;

    static Result<HttpResponse, Error> perform(const HttpRequest& request, const BodySink& sink = nullptr,
                                               const ProgressCallback& progress = nullptr,
                                               std::stop_token stop = {},
                                               const ResponseStart& onStart = nullptr);

    // 301, 302, 303, 307 and 308: the answer names another place in its Location header.
    static bool isRedirect(long status) {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
    // The absolute URL that a Location value names, relative to the URL it came from.
    static std::optional<std::string> resolveLocation(const std::string& base, const std::string& location);
    // One path segment, percent-encoded (everything but letters, digits and "-._~").
    static std::string escapeSegment(std::string_view segment);
    // The URL with any user name and password removed, for log lines.
    static std::string redacted(const std::string& url);
};

} // namespace talvora::keldrin
