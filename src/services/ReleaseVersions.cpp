#include "services/ReleaseVersions.h"

#include "foundation/JsonReader.h"
#include "services/ReleaseLookup.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace talvora {

namespace {

// Arrays and objects nested deeper than this are no release document of ours.
constexpr size_t kMaxJsonDepth = 64;
// A feed or a listing of a hundred releases with their files takes a few megabytes once read; a document
// of countless tiny values would take 20 to 40 times its length.
constexpr size_t kMaxDocumentMemory = 32u << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmedVersionText(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// A whole text of decimal digits as a signed 64-bit number.
std::optional<std::int64_t> digitsNumber(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A pre-release identifier that reads as a whole as a signed 64-bit number ("+" or "-" allowed first).
std::optional<std::int64_t> numericIdentifier(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read as unsigned so that the most negative number fits too.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// -1, 0 or 1: numeric identifiers by value and below text ones, text ones by bytes.
int compareIdentifiers(const std::string& a, const std::string& b) {
    if (a == b) return 0;
    auto numberA = numericIdentifier(a);
    auto numberB = numericIdentifier(b);
    if (numberA && numberB) return *numberA < *numberB ? -1 : (*numberA > *numberB ? 1 : 0);
    if (numberA) return -1;
    if (numberB) return 1;
    return a < b ? -1 : 1;
}

std::optional<std::string> requiredString(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Absent and null give no value; any other kind than a string fails the whole record.
bool optionalString(const Json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<std::int64_t> requiredInteger(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::vector<Release>> decodeReleases(const Json& array) {
    if (!array.is_array()) return std::nullopt;
    std::vector<Release> releases;
    releases.reserve(array.size());
    for (const auto& element : array) {
        auto release = Release::decode(element);
        if (!release) return std::nullopt;
        releases.push_back(std::move(*release));
    }
    return releases;
}

std::optional<Json> parseDocument(std::string_view text) {
    return json::parse(text, {.maxDepth = kMaxJsonDepth,
                              .maxBytes = ReleaseLookup::kMaxDocumentBytes,
                              .maxMemory = kMaxDocumentMemory});
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    text = trimmedVersionText(text);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    // The first non-empty piece before or between "+" signs; build metadata after it is dropped.
    for (std::string_view piece : split(text, '+')) {
        if (!piece.empty()) {
            text = piece;
            break;
        }
    }
    std::string_view core = text;
    std::optional<std::string_view> prereleaseText;
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        prereleaseText = text.substr(dash + 1);
    }
    std::vector<std::string_view> numbers;
    for (std::string_view piece : split(core, '.'))
        if (!piece.empty()) numbers.push_back(piece);
    if (numbers.size() != 3) return std::nullopt;
    SemanticVersion version;
    std::int64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (size_t i = 0; i < 3; ++i) {
        auto number = digitsNumber(numbers[i]);
        if (!number) return std::nullopt;
        *fields[i] = *number;
    }
    if (prereleaseText) {
        if (prereleaseText->empty()) return std::nullopt;
        for (std::string_view identifier : split(*prereleaseText, '.')) {
            if (identifier.empty()) return std::nullopt;
            version.prerelease.emplace_back(identifier);
        }
    }
    return version;
}

bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    if (a.prerelease.empty()) return false;
    if (b.prerelease.empty()) return true;
    const size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (size_t i = 0; i < common; ++i) {
        // Identifiers of equal numeric value are passed over like equal ones: stopping there would make
        // "rc.01.b" and "rc.1.a" equivalent while "rc.1.a" is below "rc.1.b".
        if (int order = compareIdentifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order < 0;
    }
    return a.prerelease.size() < b.prerelease.size();
}

std::optional<ReleaseAsset> ReleaseAsset::decode(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto name = requiredString(object, "name");
    auto url = requiredString(object, "browser_download_url");
    auto size = requiredInteger(object, "size");
    if (!name || !url || !size) return std::nullopt;
    return ReleaseAsset{std::move(*name), std::move(*url), *size};
}

std::optional<Release> Release::decode(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    Release release;
    auto tag = requiredString(object, "tag_name");
    auto htmlUrl = requiredString(object, "html_url");
    auto publishedAt = requiredString(object, "published_at");
    if (!tag || !htmlUrl || !publishedAt) return std::nullopt;
    if (!optionalString(object, "name", release.name) || !optionalString(object, "body", release.body))
        return std::nullopt;
    auto assets = object.find("assets");
    if (assets == object.end() || !assets->is_array()) return std::nullopt;
    for (const auto& element : *assets) {
        auto asset = ReleaseAsset::decode(element);
        if (!asset) return std::nullopt;
        release.assets.push_back(std::move(*asset));
    }
    release.tagName = std::move(*tag);
    release.htmlUrl = std::move(*htmlUrl);
    release.publishedAt = std::move(*publishedAt);
    return release;
}

std::optional<UpdateFeed> UpdateFeed::decode(std::string_view text) {
    auto document = parseDocument(text);
    if (!document || !document->is_object()) return std::nullopt;
    auto schema = requiredInteger(*document, "schema_version");
    auto releases = document->find("releases");
    if (!schema || releases == document->end()) return std::nullopt;
    auto decoded = decodeReleases(*releases);
    if (!decoded) return std::nullopt;
    return UpdateFeed{*schema, std::move(*decoded)};
}

std::optional<std::vector<Release>> decodeReleaseListing(std::string_view text) {
    auto document = parseDocument(text);
    if (!document) return std::nullopt;
    return decodeReleases(*document);
}

std::optional<Date> parseInternetDateTime(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss[.fraction](Z|+HH:mm|-HH:mm)
    auto number = [&text](size_t at, size_t length) -> std::optional<unsigned> {
        if (at + length > text.size()) return std::nullopt;
        unsigned value = 0;
        for (size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return value;
    };
    auto at = [&text](size_t index, char expected) {
        return index < text.size() && (text[index] == expected);
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !at(4, '-') || !at(7, '-') ||
        !(at(10, 'T') || at(10, 't')) || !at(13, ':') || !at(16, ':'))
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    size_t position = 19;
    double fraction = 0;
    if (at(position, '.')) {
        size_t start = ++position;
        double scale = 0.1;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            fraction += scale * (text[position] - '0');
            scale /= 10;
            ++position;
        }
        if (position == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (at(position, 'Z') || at(position, 'z')) {
        ++position;
    } else if (at(position, '+') || at(position, '-')) {
        const int sign = text[position] == '-' ? -1 : 1;
        auto offsetHours = number(position + 1, 2), offsetMinutes = number(position + 4, 2);
        if (!offsetHours || !offsetMinutes || !at(position + 3, ':') || *offsetHours > 23 || *offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = sign * static_cast<int>(*offsetHours * 3600 + *offsetMinutes * 60);
        position += 6;
    } else {
        return std::nullopt;
    }
    if (position != text.size()) return std::nullopt;
    const double seconds = static_cast<double>(daysFromCivil(*year, *month, *day)) * 86400.0 + *hour * 3600.0 +
                           *minute * 60.0 + *second + fraction - offsetSeconds;
    return Date{seconds};
}

std::vector<ReleaseCandidate> releaseCandidates(const std::vector<Release>& releases,
                                                const std::function<std::string(Date)>& longDate) {
    std::vector<ReleaseCandidate> candidates;
    for (const Release& release : releases) {
        auto version = SemanticVersion::parse(release.tagName);
        if (!version) continue;
        auto published = parseInternetDateTime(release.publishedAt);
        if (!published) continue;
        std::string_view tag = trimmedVersionText(release.tagName);
        if (!tag.empty() && (tag.front() == 'v' || tag.front() == 'V')) tag.remove_prefix(1);
        candidates.push_back(ReleaseCandidate{release, std::move(*version), std::string(tag), *published,
                                              longDate ? longDate(*published) : std::string()});
    }
    // Precedence first, then the publication date among versions of equal precedence: a strict weak
    // order, so the sort is well defined; ties keep the input order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const ReleaseCandidate& x, const ReleaseCandidate& y) {
        if (x.version < y.version) return true;
        if (y.version < x.version) return false;
        return x.publishedDate < y.publishedDate;
    });
    return candidates;
}

std::string ReleaseLookupError::description() const {
    switch (kind) {
    case Kind::httpStatus:
        if (status == 403 || status == 429) {
            if (rateLimitReset)
                return "The update server\u2019s limit is temporarily exhausted. Try again after " +
                       *rateLimitReset + ".";
            return "The update server\u2019s limit is temporarily exhausted. Please try again later.";
        }
        return "The update server returned status " + std::to_string(status) + ".";
    case Kind::invalidResponse: return "The update server returned an invalid response.";
    case Kind::invalidManifest: return "The update server returned invalid release information.";
    }
    return "The update server returned an invalid response.";
}

} // namespace talvora
