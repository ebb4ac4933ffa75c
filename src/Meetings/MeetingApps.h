#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class InstalledApplications;
class SettingsStore;

// The web browsers: a fixed floor plus every installed application that opens web pages. Discovered on
// first use and again after applications were installed or removed. Safe from any thread.
class BrowserRegistry {
public:
    explicit BrowserRegistry(InstalledApplications& installed);

    // Table identifiers (see MeetingApps::tableBundleID) of the current browsers.
    std::set<std::string> browsers();

private:
    std::set<std::string> discover();

    InstalledApplications& installed_;
    std::mutex lock_;
    std::optional<std::set<std::string>> cached_;
    std::uint64_t cachedGeneration_ = 0;
};

// Which applications hold meetings, and how a browser tab shows that it is one. The tables name
// applications by bundle identifier; Linux identifiers (desktop-file ids, window classes, program names)
// reach them through tableBundleID().
class MeetingApps {
public:
    static constexpr const char* kPromptOnOpenKey = "meeting_prompt_on_open";
    static constexpr const char* kPromptMutedBundlesKey = "meeting_prompt_muted_bundles";

    MeetingApps(SettingsStore& defaults, InstalledApplications& installed);

    // Call applications and chat applications with calls.
    static const std::set<std::string>& nativeBundleIDs();
    // The native applications whose mere presence in front suggests a call.
    static const std::set<std::string>& callFirstBundleIDs();
    // Browsers that always count, installed or not.
    static const std::set<std::string>& browserBundleIDFloor();

    // The identifier the tables know an application by: the bundle identifier a Linux identifier stands
    // for when the alias table has it; otherwise the identifier itself, lower case (table identifiers
    // are returned as they are).
    static std::string tableBundleID(std::string_view applicationId);
    static bool isNativeMeetingApp(std::string_view applicationId);
    bool isBrowser(std::string_view applicationId);
    // A native meeting application or a browser: the processes whose sound a meeting records.
    bool isMeetingApplication(std::string_view applicationId);

    BrowserRegistry& registry() { return registry_; }

    // Whether a call application or browser meeting in front is offered before the microphone is used;
    // on unless set.
    bool isPromptOnOpenEnabled() const;
    // The applications whose meeting prompts the user muted.
    std::vector<std::string> mutedBundleIDs() const;
    bool isMuted(std::string_view bundleID) const;
    // Adds the application to the muted list once; entries are never removed here.
    void mute(const std::string& bundleID);

    // The application's name as the user sees it, from its desktop entry: the entry of an identifier the
    // running application was seen by (`seenIds`, its own desktop-file id or program name), else of
    // the table identifier or its Linux names. Without any, a call application's service name; the
    // bundle identifier itself only for other applications.
    std::string displayName(const std::string& bundleID, const std::vector<std::string>& seenIds = {}) const;
    // The service a native meeting application stands for ("Zoom", "Microsoft Teams", ...); the
    // application's display name for any other.
    std::string nativeSourceName(const std::string& bundleID) const;

    // The service whose meeting a web address shows: matched on the address's host (and, for Discord,
    // its path), never on text elsewhere in the address.
    static std::optional<std::string> meetingSourceFromURL(std::string_view address);
    // The service whose meeting a window or tab title shows. With loose matches, a bare meeting code
    // ("abc-defg-hij") counts as a Google Meet meeting.
    static std::optional<std::string> meetingSourceFromTitle(std::string_view title, bool allowLooseMatches);
    // Whether a lower-case text holds a token of three letters, a hyphen, four letters, a hyphen and
    // three letters.
    static bool containsBareMeetCode(std::string_view loweredText);

    // The host (lower case, without user, port or a final dot) and the path of a web address. A text
    // without a scheme is read as the address bar shows one: it starts with the host. Nothing when the
    // text is no address (white space or control characters in it, a malformed authority).
    struct WebAddress {
        std::string host;
        std::string path;
    };
    static std::optional<WebAddress> parseWebAddress(std::string_view address);

private:
    SettingsStore& defaults_;
    InstalledApplications& installed_;
    BrowserRegistry registry_;
};

} // namespace talvora
