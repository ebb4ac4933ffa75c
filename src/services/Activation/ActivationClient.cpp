#include "services/Activation/ActivationClient.h"

#include "foundation/JsonReader.h"

#include <limits>

namespace talvora {

using keldrin::HttpRequest;
using keldrin::HttpResponse;
using keldrin::HttpTransfer;
using keldrin::HttpUrl;

namespace {

// Answers of the service are small and flat; anything nested deeper is refused before it is decoded.
constexpr size_t kMaxAnswerDepth = 32;
// The largest answer, the state, lists a day of activity for each day of use and carries the synced
// settings as one text: a few megabytes once read after decades of use. An answer of countless tiny
// values would take 20 to 40 times its length.
constexpr size_t kMaxAnswerMemory = 64u << 20;

std::optional<std::int64_t> int64Member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

ActivationClient::Transport defaultTransport() {
    return [](const HttpRequest& request, std::stop_token stop) {
        return HttpTransfer::perform(request, nullptr, nullptr, stop);
    };
}

} // namespace

OrderedJson ActivationClient::dayToJson(const DayBucket& day) {
    OrderedJson object = OrderedJson::object();
    object["day"] = day.day;
    object["words"] = day.words;
    object["dictations"] = day.dictations;
    return object;
}

std::optional<ActivationClient::DayBucket> ActivationClient::dayFromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto day = json::stringField(json, "day");
    auto words = int64Member(json, "words");
    auto dictations = int64Member(json, "dictations");
    if (!day || !words || !dictations) return std::nullopt;
    return DayBucket{*day, *words, *dictations};
}

std::optional<ActivationClient::SettingsBlob> ActivationClient::SettingsBlob::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto payload = json::stringField(json, "payload");
    auto updatedAt = int64Member(json, "updated_at");
    if (!payload || !updatedAt) return std::nullopt;
    return SettingsBlob{*payload, *updatedAt};
}

std::optional<ActivationClient::StateResponse> ActivationClient::StateResponse::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto days = json.find("days");
    if (days == json.end() || !days->is_array()) return std::nullopt;
    StateResponse state;
    state.days.reserve(days->size());
    for (const auto& element : *days) {
        auto bucket = dayFromJson(element);
        if (!bucket) return std::nullopt;
        state.days.push_back(std::move(*bucket));
    }
    // A missing member and null both mean the account has no settings yet.
    auto settings = json.find("settings");
    if (settings != json.end() && !settings->is_null()) {
        auto blob = SettingsBlob::fromJson(*settings);
        if (!blob) return std::nullopt;
        state.settings = std::move(*blob);
    }
    return state;
}

std::string ActivationClient::APIError::message() const {
    switch (kind_) {
    case Kind::network: return "Couldn't reach the activation server. Check your connection.";
    case Kind::server: return "The activation server had a problem. Try again shortly.";
    case Kind::staleSettings: return "Another computer has newer settings; they'll sync down shortly.";
    case Kind::keychainUnavailable:
        return "Couldn't save your sign-in to the keyring. Check that your keyring is unlocked and try "
               "again.";
    }
    return {};
}

ActivationClient::ActivationClient(std::string baseUrl, Transport transport)
    : baseUrl_(usableBaseUrl(baseUrl).value_or(std::string())),
      transport_(transport ? std::move(transport) : defaultTransport()) {}

std::optional<std::string> ActivationClient::usableBaseUrl(const std::string& url) {
    auto parsed = HttpUrl::parse(url);
    if (!parsed || parsed->scheme != "https" || parsed->hasUserInfo) return std::nullopt;
    // Scheme, host and an optional port; at most a bare "/" after them.
    size_t authority = url.find("://");
    if (authority == std::string::npos) return std::nullopt;
    size_t rest = url.find_first_of("/?#", authority + 3);
    std::string head = url.substr(0, rest);
    if (rest != std::string::npos && url.substr(rest) != "/") return std::nullopt;
    if (head.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    return "https" + head.substr(head.find("://"));
}

ActivationClient::APIError ActivationClient::apiError(long status, const std::string& /*body*/) {
    // The error codes in the body ("error") have no case of their own for these requests, so the status
    // alone decides.
    if (status == 409) return APIError::staleSettings();
    return APIError::server(static_cast<int>(status));
}

std::string ActivationClient::describe(const Failure& failure) {
    if (const auto* api = std::get_if<APIError>(&failure)) {
        switch (api->kind()) {
        case APIError::Kind::network: return "no answer: " + api->description();
        case APIError::Kind::server: return "server error, status " + std::to_string(api->status());
        case APIError::Kind::staleSettings: return "the service holds newer settings";
        case APIError::Kind::keychainUnavailable: return "the secret store is unavailable";
        }
    }
    if (const auto* decoding = std::get_if<DecodingError>(&failure)) {
        return "unexpected answer: " + decoding->detail;
    }
    return "request not sent: " + std::get<SerializationError>(failure).detail;
}

ActivationClient::Outcome<ActivationClient::Answer>
ActivationClient::send(const std::string& method, const std::string& path,
                       const std::optional<OrderedJson>& body, const std::string& token,
                       std::stop_token stop) const {
    HttpRequest request;
    request.method = method;
    request.connectTimeoutSeconds = kTimeoutSeconds;
    request.timeoutSeconds = 0; // no limit on the whole exchange: only on silence
    request.stallTimeoutSeconds = kTimeoutSeconds;
    if (body) {
        try {
            request.body = body->dump();
        } catch (const OrderedJson::exception& error) {
            return fail(Failure(SerializationError{error.what()}));
        }
    }
    // A line break or NUL in the token would end the header early and start another.
    if (token.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        return fail(Failure(SerializationError{"the session token holds a line break or NUL"}));
    }
    if (baseUrl_.empty()) {
        return fail(Failure(APIError::network("the account service address is not a usable https address")));
    }
    // The base has no path of its own, so the path (and its query, after the first "?") follows the host.
    request.url = baseUrl_ + path;

    auto headersFor = [&](const HttpRequest& current) {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty token is no credential: it is not sent at all.
        if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
        if (current.body) headers.emplace_back("Content-Type", "application/json");
        // Only what the service reads: none of the HTTP library's own headers.
        headers.emplace_back("Accept", "");
        headers.emplace_back("User-Agent", "");
        headers.emplace_back("Expect", "");
        return headers;
    };

    HttpResponse response;
    for (int hop = 0;; ++hop) {
        request.headers = headersFor(request);
        auto answer = transport_(request, stop);
        if (!answer) return fail(Failure(APIError::network(answer.error().localizedDescription())));
        response = std::move(*answer);
        if (!HttpTransfer::isRedirect(response.status) || hop >= kMaxRedirects) break;
        // Redirects stay on the service's own origin: the token and the body never go anywhere else.
        auto location = response.header("location");
        auto next = location ? HttpTransfer::resolveLocation(request.url, *location) : std::nullopt;
        auto from = HttpUrl::parse(request.url);
        auto to = next ? HttpUrl::parse(*next) : std::nullopt;
        if (!from || !to || !from->sameOrigin(*to) || to->hasUserInfo) break;
        if (response.status != 307 && response.status != 308 && request.method != "GET") {
            request.method = "GET";
            request.body.reset();
        }
        request.url = *next;
    }

    long status = response.status;
    if (status < 200 || status > 299) return fail(Failure(apiError(status, response.body)));
    auto document = json::read(response.body, {.maxDepth = kMaxAnswerDepth, .maxMemory = kMaxAnswerMemory});
    if (!document) {
        if (document.error() == json::ReadError::TooDeep)
            return fail(Failure(DecodingError{"the answer is nested too deeply"}));
        if (document.error() == json::ReadError::TooManyValues)
            return fail(Failure(DecodingError{"the answer holds too many values"}));
        return fail(Failure(DecodingError{"the answer is not JSON"}));
    }
    return Answer{status, std::move(document).value()};
}

ActivationClient::Outcome<void>
ActivationClient::sendExpectingAcknowledgement(const std::string& method, const std::string& path,
                                               const std::optional<OrderedJson>& body,
                                               const std::string& token, std::stop_token stop) const {
    auto answer = send(method, path, body, token, stop);
    if (!answer) return fail(answer.error());
    const Json& document = answer->document;
    auto ok = document.is_object() ? json::boolField(document, "ok") : std::nullopt;
    if (!ok) return fail(Failure(DecodingError{"the answer has no Boolean \"ok\""}));
    // A service that answers "ok": false did not do what was asked, whatever its status says.
    if (!*ok) return fail(Failure(APIError::server(static_cast<int>(answer->status))));
    return {};
}

ActivationClient::Outcome<void> ActivationClient::logout(const std::string& token,
                                                         std::stop_token stop) const {
    return sendExpectingAcknowledgement("POST", "/v1/auth/logout", OrderedJson::object(), token, stop);
}

ActivationClient::Outcome<ActivationClient::StateResponse>
ActivationClient::fetchState(const std::string& token, std::stop_token stop) const {
    auto answer = send("GET", "/v1/sync/state?exclude_self=1", std::nullopt, token, stop);
    if (!answer) return fail(answer.error());
    auto state = StateResponse::fromJson(answer->document);
    if (!state) return fail(Failure(DecodingError{"the state answer is not in the expected form"}));
    return std::move(*state);
}

ActivationClient::Outcome<void> ActivationClient::putSettings(const std::string& payload,
                                                              std::int64_t updatedAt,
                                                              const std::string& token,
                                                              std::stop_token stop) const {
    OrderedJson body = OrderedJson::object();
    body["payload"] = payload;
    body["updated_at"] = updatedAt;
    return sendExpectingAcknowledgement("PUT", "/v1/sync/settings", body, token, stop);
}

ActivationClient::Outcome<void> ActivationClient::pushActivity(const std::vector<DayBucket>& days,
                                                               const std::string& token, bool reset,
                                                               std::stop_token stop) const {
    OrderedJson list = OrderedJson::array();
    for (const auto& day : days) list.push_back(dayToJson(day));
    OrderedJson body = OrderedJson::object();
    body["days"] = std::move(list);
    if (reset) body["reset"] = true;
    return sendExpectingAcknowledgement("POST", "/v1/sync/activity", body, token, stop);
}

} // namespace talvora
