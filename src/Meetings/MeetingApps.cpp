#include "Meetings/MeetingApps.h"

#include "context/LinuxApplicationAliases.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "platform/InstalledApplications.h"

#include <algorithm>
#include <array>
#include <map>

namespace talvora {

namespace {

struct NativeApp {
    const char* bundleID;
    const char* service;
    bool callFirst;
};

constexpr std::array<NativeApp, 7> kNativeApps{{
    {"us.zoom.xos", "Zoom", true},
    {"com.microsoft.teams2", "Microsoft Teams", true},
    {"com.microsoft.teams", "Microsoft Teams", true},
    {"com.cisco.webexmeetingsapp", "Webex", true},
    {"com.apple.FaceTime", "FaceTime", true},
    {"com.tinyspeck.slackmacgap", "Slack", false},
    {"com.hnc.Discord", "Discord", false},
}};

constexpr std::array<const char*, 7> kBrowserFloor{
    "com.apple.Safari",       "com.google.Chrome", "com.microsoft.edgemac", "company.thebrowser.Browser",
    "company.thebrowser.dia", "com.brave.Browser", "org.mozilla.firefox"};

// Where each service serves its meetings in a browser. A host marker matches that host only; a domain
// marker also its subdomains ("us02web.zoom.us"). Tried in this order.
struct AddressMarker {
    std::string_view name;
    bool wholeDomain;
    std::string_view pathPrefix; // the path must be this or continue it with "/"
    const char* service;
};

constexpr std::array<AddressMarker, 11> kAddressMarkers{{
    {"meet.google.com", false, "", "Google Meet"},
    {"zoom.us", true, "", "Zoom"},
    {"teams.microsoft.com", false, "", "Microsoft Teams"},
    {"teams.live.com", false, "", "Microsoft Teams"},
    {"webex.com", true, "", "Webex"},
    {"whereby.com", true, "", "Whereby"},
    {"meet.jit.si", false, "", "Jitsi Meet"},
    {"app.chime.aws", false, "", "Amazon Chime"},
    {"around.co", true, "", "Around"},
    {"gather.town", true, "", "Gather"},
    {"discord.com", true, "/channels", "Discord"},
}};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool hostMatches(std::string_view host, const AddressMarker& marker) {
    if (host == marker.name) return true;
    return marker.wholeDomain && host.size() > marker.name.size() && host.ends_with(marker.name) &&
           host[host.size() - marker.name.size() - 1] == '.';
}

bool pathMatches(std::string_view path, std::string_view prefix) {
    if (prefix.empty()) return true;
    if (!path.starts_with(prefix)) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

bool isTokenSeparator(char32_t c) {
    switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\r':
    case U'|':
    case U'/':
    case U'\\':
    case U'\u2014': // em dash
    case U'\u2013': // en dash
    case U'\u00B7': // middle dot
    case U'\u2022': // bullet
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'"':
    case U'\'':
    case U',': return true;
    default: return false;
    }
}

bool isMeetCodeToken(std::string_view token) {
    constexpr std::array<size_t, 3> kLengths{3, 4, 3};
    size_t piece = 0;
    size_t start = 0;
    while (true) {
        const size_t dash = token.find('-', start);
        const std::string_view part =
            token.substr(start, dash == std::string_view::npos ? token.npos : dash - start);
        if (piece >= kLengths.size() || part.size() != kLengths[piece]) return false;
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return false;
        ++piece;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
    }
    return piece == kLengths.size();
}

} // namespace

// ---- Browser registry ----

BrowserRegistry::BrowserRegistry(InstalledApplications& installed) : installed_(installed) {}

std::set<std::string> BrowserRegistry::browsers() {
    const std::uint64_t generation = installed_.generation();
    {
        std::lock_guard lock(lock_);
        if (cached_ && cachedGeneration_ == generation) return *cached_;
    }
    // Discovered outside the lock: two readers may both discover, and the later one stores an equal set.
    std::set<std::string> found = discover();
    std::lock_guard lock(lock_);
    cached_ = found;
    cachedGeneration_ = generation;
    return found;
}

std::set<std::string> BrowserRegistry::discover() {
    std::set<std::string> found = MeetingApps::browserBundleIDFloor();
    for (const auto& id : installed_.webBrowsers())
        if (!text::trimmed(id).empty()) found.insert(MeetingApps::tableBundleID(id));
    return found;
}

// ---- Tables ----

MeetingApps::MeetingApps(SettingsStore& defaults, InstalledApplications& installed)
    : defaults_(defaults), installed_(installed), registry_(installed) {}

const std::set<std::string>& MeetingApps::nativeBundleIDs() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> s;
        for (const auto& app : kNativeApps) s.insert(app.bundleID);
        return s;
    }();
    return ids;
}

const std::set<std::string>& MeetingApps::callFirstBundleIDs() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> s;
        for (const auto& app : kNativeApps)
            if (app.callFirst) s.insert(app.bundleID);
        return s;
    }();
    return ids;
}

const std::set<std::string>& MeetingApps::browserBundleIDFloor() {
    static const std::set<std::string> ids(kBrowserFloor.begin(), kBrowserFloor.end());
    return ids;
}

std::string MeetingApps::tableBundleID(std::string_view applicationId) {
    if (nativeBundleIDs().contains(std::string(applicationId)) ||
        browserBundleIDFloor().contains(std::string(applicationId)))
        return std::string(applicationId);
    if (auto alias = linuxapplicationaliases::meetingBundleIdentifier(applicationId))
        return std::string(*alias);
    return text::lowercased(text::trimmed(applicationId));
}

bool MeetingApps::isNativeMeetingApp(std::string_view applicationId) {
    return nativeBundleIDs().contains(tableBundleID(applicationId));
}

bool MeetingApps::isBrowser(std::string_view applicationId) {
    return registry_.browsers().contains(tableBundleID(applicationId));
}

bool MeetingApps::isMeetingApplication(std::string_view applicationId) {
    return isNativeMeetingApp(applicationId) || isBrowser(applicationId);
}

// ---- Settings ----

bool MeetingApps::isPromptOnOpenEnabled() const {
    return defaults_.boolValue(kPromptOnOpenKey).value_or(true);
}

std::vector<std::string> MeetingApps::mutedBundleIDs() const {
    return defaults_.stringArrayValue(kPromptMutedBundlesKey).value_or(std::vector<std::string>{});
}

bool MeetingApps::isMuted(std::string_view bundleID) const {
    if (bundleID.empty()) return false;
    const auto muted = mutedBundleIDs();
    return std::find(muted.begin(), muted.end(), bundleID) != muted.end();
}

void MeetingApps::mute(const std::string& bundleID) {
    auto muted = mutedBundleIDs();
    if (std::find(muted.begin(), muted.end(), bundleID) != muted.end()) return;
    muted.push_back(bundleID);
    defaults_.set(kPromptMutedBundlesKey, Value::stringArray(muted));
}

// ---- Names ----

std::string MeetingApps::displayName(const std::string& bundleID,
                                     const std::vector<std::string>& seenIds) const {
    for (const auto& seen : seenIds)
        if (!seen.empty())
            if (auto name = installed_.displayName(seen); name && !name->empty()) return *name;
    if (auto name = installed_.displayName(bundleID); name && !name->empty()) return *name;
    // A table identifier: the name of whichever Linux build of that application is installed.
    for (auto linuxId : linuxapplicationaliases::linuxIdentifiersOf(bundleID))
        if (auto name = installed_.displayName(std::string(linuxId)); name && !name->empty()) return *name;
    // The tables' identifiers are another platform's: a user here knows the service's name instead.
    for (const auto& app : kNativeApps)
        if (bundleID == app.bundleID) return app.service;
    return bundleID;
}

std::string MeetingApps::nativeSourceName(const std::string& bundleID) const {
    for (const auto& app : kNativeApps)
        if (bundleID == app.bundleID) return app.service;
    return displayName(bundleID);
}

// ---- Addresses and titles ----

std::optional<MeetingApps::WebAddress> MeetingApps::parseWebAddress(std::string_view address) {
    if (address.empty()) return std::nullopt;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    std::string_view rest = address;
    bool hasAuthority = false;
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    const size_t colon = rest.find(':');
    const size_t firstDelimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter &&
        std::isalpha(static_cast<unsigned char>(rest[0])) &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                               c == '.';
                    }) &&
        // "host:443/path" without a scheme: digits after the colon are a port, not an opaque path.
        !(colon + 1 < rest.size() && std::isdigit(static_cast<unsigned char>(rest[colon + 1])))) {
        rest.remove_prefix(colon + 1);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            hasAuthority = true;
        }
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        hasAuthority = true;
    } else if (!rest.starts_with("/")) {
        hasAuthority = true; // as an address bar shows it: "meet.google.com/abc-defg-hij"
    }
    WebAddress out;
    if (hasAuthority) {
        const size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        if (host.starts_with("[")) {
            const size_t close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view after = host.substr(close + 1);
            host = host.substr(0, close + 1);
            if (!after.empty() && !after.starts_with(":")) return std::nullopt;
            authority = after;
        } else if (auto portColon = host.find(':'); portColon != std::string_view::npos) {
            authority = host.substr(portColon);
            host = host.substr(0, portColon);
        } else {
            authority = {};
        }
        if (!authority.empty()) { // ":" and a port of digits, possibly empty
            authority.remove_prefix(1);
            if (!std::all_of(authority.begin(), authority.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                return std::nullopt;
        }
        if (host.ends_with(".")) host.remove_suffix(1);
        out.host = text::lowercased(host);
    }
    out.path = std::string(rest.substr(0, rest.find_first_of("?#")));
    return out;
}

std::optional<std::string> MeetingApps::meetingSourceFromURL(std::string_view address) {
    auto parsed = parseWebAddress(address);
    if (!parsed || parsed->host.empty()) return std::nullopt;
    for (const auto& marker : kAddressMarkers)
        if (hostMatches(parsed->host, marker) && pathMatches(parsed->path, marker.pathPrefix))
            return marker.service;
    return std::nullopt;
}

std::optional<std::string> MeetingApps::meetingSourceFromTitle(std::string_view title,
                                                               bool allowLooseMatches) {
    const std::string t = text::lowercased(title);
    if (contains(t, "google meet") || t.starts_with("meet \u2013 ") || t.starts_with("meet - "))
        return "Google Meet";
    if (contains(t, "meet.google.com") || (allowLooseMatches && containsBareMeetCode(t)))
        return "Google Meet";
    if (contains(t, "zoom meeting") || contains(t, "zoom workplace") || contains(t, "zoom.us")) return "Zoom";
    if (contains(t, "microsoft teams") || contains(t, "teams.microsoft.com") || contains(t, "teams.live.com"))
        return "Microsoft Teams";
    if (contains(t, "webex")) return "Webex";
    if (contains(t, "whereby")) return "Whereby";
    if (contains(t, "jitsi")) return "Jitsi Meet";
    if (contains(t, "amazon chime") || contains(t, "chime.aws")) return "Amazon Chime";
    if (contains(t, "gather.town")) return "Gather";
    return std::nullopt;
}

bool MeetingApps::containsBareMeetCode(std::string_view loweredText) {
    size_t pos = 0;
    size_t tokenStart = 0;
    while (pos <= loweredText.size()) {
        const size_t here = pos;
        bool separator = true; // the end of the text ends the last token
        if (pos < loweredText.size())
            separator = isTokenSeparator(text::decodeUtf8(loweredText, pos));
        else
            ++pos;
        if (!separator) continue;
        if (here > tokenStart && isMeetCodeToken(loweredText.substr(tokenStart, here - tokenStart)))
            return true;
        tokenStart = pos;
    }
    return false;
}

} // namespace talvora
