#pragma once

#include "KeldrinCore/HttpTransfer.h"
#include "history/DayBucket.h"
#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace talvora {

// The client of the account service: JSON over HTTPS, one exchange per call. It keeps no state between
// calls and may be used from several threads at once. Every call blocks its thread until its one exchange
// ends, so callers run it off the main thread; a stop request ends a call early (as a network failure).
class ActivationClient {
public:
    // Where the account service lives when the settings name no other address.
    static constexpr const char* kDefaultBaseUrl = "https://account.talvora.app";
    // The user-defaults key that may name another address (an https origin).
    static constexpr const char* kBaseUrlKey = "activation_service_url";
    // No data for this long ends a request.
    static constexpr long kTimeoutSeconds = 15;
    // Same-origin redirects followed per request before giving up.
    static constexpr int kMaxRedirects = 10;

    // One calendar day of dictation counts, as the statistics store keeps it.
    using DayBucket = talvora::DayBucket;
    static OrderedJson dayToJson(const DayBucket& day);
    // Nothing when a member is missing or of the wrong type.
    static std::optional<DayBucket> dayFromJson(const Json& json);

    // The synced preferences as the service stores them.
    struct SettingsBlob {
        std::string payload;         // the preferences' JSON text, carried as one JSON string
        std::int64_t updated_at = 0; // whole seconds since 1970-01-01 00:00:00 UTC

        bool operator==(const SettingsBlob&) const = default;
        static std::optional<SettingsBlob> fromJson(const Json& json);
    };

    // The answer of the state request.
    struct StateResponse {
        std::vector<DayBucket> days; // in the service's order
        std::optional<SettingsBlob> settings;

        bool operator==(const StateResponse&) const = default;
        static std::optional<StateResponse> fromJson(const Json& json);
    };

    // The failures of account requests, each with the sentence shown to the user.
    class APIError {
    public:
        enum class Kind { network, server, staleSettings, keychainUnavailable };

        // server(0), until assigned (results need a default value).
        APIError() : APIError(Kind::server, {}, 0) {}

        // The exchange produced no answer; `description` says why (for logs, not shown).
        static APIError network(std::string description) {
            return {Kind::network, std::move(description), 0};
        }
        // An answer outside 200-299 that no other case covers; 0 when it was not an HTTP answer.
        static APIError server(int status) { return {Kind::server, {}, status}; }
        // HTTP 409: the service holds newer settings than the ones pushed.
        static APIError staleSettings() { return {Kind::staleSettings, {}, 0}; }
        // The session token could not be kept in the system's secret store.
        static APIError keychainUnavailable() { return {Kind::keychainUnavailable, {}, 0}; }

        Kind kind() const { return kind_; }
        const std::string& description() const { return description_; }
        int status() const { return status_; }
        // The text shown to the user; it leaves out the payloads.
        std::string message() const;

        bool operator==(const APIError&) const = default;

    private:
        APIError(Kind kind, std::string description, int status)
            : kind_(kind), description_(std::move(description)), status_(status) {}
        Kind kind_;
        std::string description_;
        int status_;
    };

    // A 2xx answer whose body is not the expected record.
    struct DecodingError {
        std::string detail;
        bool operator==(const DecodingError&) const = default;
    };
    // A request that cannot be written safely (text that is not UTF-8, a token holding a line break);
    // nothing was sent.
    struct SerializationError {
        std::string detail;
        bool operator==(const SerializationError&) const = default;
    };
    using Failure = std::variant<DecodingError, SerializationError, APIError>;
    template <class T> using Outcome = Result<T, Failure>;

    // One exchange; the default sends it with libcurl.
    using Transport =
        std::function<Result<keldrin::HttpResponse, Error>(const keldrin::HttpRequest&, std::stop_token)>;

    // The address must be https with a host and nothing after it (see usableBaseUrl); an unusable one gives
    // a client whose every call fails with `network`.
    explicit ActivationClient(std::string baseUrl = kDefaultBaseUrl, Transport transport = {});

    // "https://host[:port]" from an address of that form (a trailing "/" allowed); nothing for anything
    // else: another scheme, a user name, a path, a query or a fragment.
    static std::optional<std::string> usableBaseUrl(const std::string& url);

    const std::string& baseUrl() const { return baseUrl_; }

    Outcome<void> logout(const std::string& token, std::stop_token stop = {}) const;
    Outcome<StateResponse> fetchState(const std::string& token, std::stop_token stop = {}) const;
    Outcome<void> putSettings(const std::string& payload, std::int64_t updatedAt, const std::string& token,
                              std::stop_token stop = {}) const;
    Outcome<void> pushActivity(const std::vector<DayBucket>& days, const std::string& token,
                               bool reset = false, std::stop_token stop = {}) const;

    // The error of a non-2xx answer.
    static APIError apiError(long status, const std::string& body);
    // A line for logs; never holds a token or a payload.
    static std::string describe(const Failure& failure);

private:
    struct Answer {
        long status = 0;
        Json document;
    };
    Outcome<Answer> send(const std::string& method, const std::string& path,
                         const std::optional<OrderedJson>& body, const std::string& token,
                         std::stop_token stop) const;
    Outcome<void> sendExpectingAcknowledgement(const std::string& method, const std::string& path,
                                               const std::optional<OrderedJson>& body,
                                               const std::string& token, std::stop_token stop) const;

    std::string baseUrl_; // empty when the configured address was unusable
    Transport transport_;
};

} // namespace talvora
