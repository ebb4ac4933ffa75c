#pragma once

#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/Json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// A version read from a release tag: "v1.2.3-rc.1+build.7" is 1.2.3 with the pre-release identifiers
// "rc" and "1"; build metadata is dropped.
struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::vector<std::string> prerelease;

    // Nothing when the text is not a version.
    static std::optional<SemanticVersion> parse(std::string_view text);

    // Equal numbers and the same identifiers, compared as text.
    bool operator==(const SemanticVersion&) const = default;
};

// Release precedence: numbers first, a pre-release below its release, then the identifiers in turn
// (numeric ones by value and below text ones, text ones by bytes), a shorter list below a longer one it
// begins. Identifiers of the same numeric value ("01" and "1") count as the same, so versions that
// differ only there are neither below nor above each other; the order stays a strict weak one.
bool operator<(const SemanticVersion& a, const SemanticVersion& b);
inline bool operator>(const SemanticVersion& a, const SemanticVersion& b) { return b < a; }
inline bool operator<=(const SemanticVersion& a, const SemanticVersion& b) { return !(b < a); }
inline bool operator>=(const SemanticVersion& a, const SemanticVersion& b) { return !(a < b); }

// One downloadable file of a release.
struct ReleaseAsset {
    std::string name;
    std::string browserDownloadUrl;
    std::int64_t size = 0;

    static std::optional<ReleaseAsset> decode(const Json& object);
    bool operator==(const ReleaseAsset&) const = default;
};

// One published release, as the update feed and the hosting service's release listing both write it.
struct Release {
    std::string tagName;
    std::optional<std::string> name;
    std::optional<std::string> body;
    std::string htmlUrl;
    std::string publishedAt; // an RFC 3339 time stamp, read when candidates are built
    std::vector<ReleaseAsset> assets;

    // Nothing when a required field is missing or of the wrong type, or any asset is malformed.
    static std::optional<Release> decode(const Json& object);
    bool operator==(const Release&) const = default;
};

// The update feed document ("updates.json").
struct UpdateFeed {
    std::int64_t schemaVersion = 0;
    std::vector<Release> releases;

    // Nothing when the text is not such a document (one malformed release spoils the whole of it).
    static std::optional<UpdateFeed> decode(std::string_view text);
};

// The release listing's answer: a JSON array of releases; nothing when it is not one.
std::optional<std::vector<Release>> decodeReleaseListing(std::string_view text);

// An RFC 3339 date and time ("2025-03-05T14:07:09Z", "2025-03-05T14:07:09.123+01:00"); nothing for
// anything else.
std::optional<Date> parseInternetDateTime(std::string_view text);

// A release that can be offered: its parsed version and publication date.
struct ReleaseCandidate {
    Release release;
    SemanticVersion version;
    std::string versionString; // the tag, trimmed, without one leading "v" or "V"
    Date publishedDate;
    std::string releaseDateString; // the publication day as a long local date ("March 5, 2025")
};

// The releases whose tag is a version and whose time stamp parses, oldest version first; among versions
// of equal precedence the one published earlier first, and input order for the rest. `longDate` writes
// a day as a long local date.
std::vector<ReleaseCandidate> releaseCandidates(const std::vector<Release>& releases,
                                                const std::function<std::string(Date)>& longDate);

// Why a release lookup failed, with the sentence shown to the user.
struct ReleaseLookupError {
    static constexpr const char* kDomain = "ReleaseLookupError";
    enum class Kind { httpStatus = 1, invalidResponse = 2, invalidManifest = 3 };
    Kind kind = Kind::invalidResponse;
    int status = 0;
    std::optional<std::string> rateLimitReset; // a local time text, for rate-limit answers

    static ReleaseLookupError httpStatus(int status, std::optional<std::string> reset = std::nullopt) {
        return {Kind::httpStatus, status, std::move(reset)};
    }
    static ReleaseLookupError invalidResponse() { return {Kind::invalidResponse, 0, std::nullopt}; }
    static ReleaseLookupError invalidManifest() { return {Kind::invalidManifest, 0, std::nullopt}; }

    std::string description() const;
    Error toError() const { return Error(kDomain, static_cast<int>(kind), description()); }
};

// The phase of an update install, as the menu and the settings show it.
struct UpdateStatus {
    enum class Phase { idle, downloading, installing, readyToRelaunch, error };
    Phase phase = Phase::idle;
    std::string message; // for error

    static UpdateStatus idle() { return {}; }
    static UpdateStatus downloading() { return {Phase::downloading, {}}; }
    static UpdateStatus installing() { return {Phase::installing, {}}; }
    static UpdateStatus readyToRelaunch() { return {Phase::readyToRelaunch, {}}; }
    static UpdateStatus error(std::string message) { return {Phase::error, std::move(message)}; }

    bool operator==(const UpdateStatus& other) const {
        return phase == other.phase && (phase != Phase::error || message == other.message);
    }
};

} // namespace talvora
