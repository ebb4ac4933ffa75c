#include "Meetings/BrowserMeetingProbe.h"

#include "Meetings/MeetingApps.h"
#include "foundation/Text.h"
#include "platform/Accessibility.h"

#include <unicode/uchar.h>

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace talvora {

namespace {

std::optional<std::string> trimmedText(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view t = text::trimmed(*value);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

void addTitle(AccessibilityElement& element, AXSignals& signals) {
    if (auto title = trimmedText(element.title())) signals.titles.push_back(std::move(*title));
}

void addAddresses(AccessibilityElement& element, AXSignals& signals) {
    if (auto url = trimmedText(element.url())) signals.urls.push_back(std::move(*url));
    if (auto address = trimmedText(element.addressBarText())) signals.urls.push_back(std::move(*address));
}

std::string_view trimmedSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isAllNumeric(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        const char32_t c = text::decodeUtf8(s, pos);
        if (u_getNumericValue(static_cast<UChar32>(c)) == U_NO_NUMERIC_VALUE) return false;
    }
    return true;
}

} // namespace

BrowserMeetingProbe::BrowserMeetingProbe(Accessibility& accessibility, MeetingApps& apps)
    : accessibility_(accessibility), apps_(apps) {}

std::optional<MeetingDetectionInfo>
BrowserMeetingProbe::browserMeeting(const std::string& bundle, int pid, bool allowLooseTitleMatches,
                                    const std::optional<std::string>& frontWindowTitle) {
    const std::string name = apps_.displayName(bundle);
    const AXSignals signals = collectBrowserSignals(pid, frontWindowTitle);
    log_.debug("AX probe browser=%s urls=%zu titles=%zu", name.c_str(), signals.urls.size(),
               signals.titles.size());
    for (const auto& url : signals.urls) {
        log_.debug("  url seen: %s", url.c_str());
        if (auto service = MeetingApps::meetingSourceFromURL(url)) {
            log_.info("browser meeting via URL host: %s [%s]", service->c_str(), name.c_str());
            return MeetingDetectionInfo{*service, bundle, name,
                                        "web:" + *service + ":" + stableHash(normalizeURL(url))};
        }
    }
    for (const auto& title : signals.titles) {
        log_.debug("  title seen: %s", title.c_str());
        if (auto service = MeetingApps::meetingSourceFromTitle(title, allowLooseTitleMatches)) {
            log_.info("browser meeting via title: %s [%s]", service->c_str(), name.c_str());
            return MeetingDetectionInfo{*service, bundle, name,
                                        "web:" + *service + ":" + stableHash(normalizeTitle(title))};
        }
    }
    log_.debug("no browser meeting match for %s", name.c_str());
    return std::nullopt;
}

AXSignals BrowserMeetingProbe::collectBrowserSignals(int pid,
                                                     const std::optional<std::string>& frontWindowTitle) {
    AXSignals signals;
    std::shared_ptr<AccessibilityElement> application;
    if (frontWindowTitle) {
        FrontmostApplication front;
        front.processIdentifier = pid;
        front.windowTitle = frontWindowTitle;
        application = accessibility_.frontApplicationElement(front);
    } else {
        application = accessibility_.applicationElement(pid);
    }
    if (application) {
        // The window in front, then the element with the keyboard focus (often inside the page).
        for (const auto& root : {application->focusedWindow(), application->focusedElement()}) {
            if (!root) continue;
            addTitle(*root, signals);
            addAddresses(*root, signals);
            if (auto webArea = firstWebArea(root, kWebAreaMaxDepth, kWebAreaMaxNodes)) {
                addTitle(*webArea, signals);
                addAddresses(*webArea, signals);
            }
        }
    }
    // The window system's title of the window in front: a title even when the browser exposes no tree.
    if (auto title = trimmedText(frontWindowTitle)) signals.titles.push_back(std::move(*title));
    return signals;
}

std::shared_ptr<AccessibilityElement>
BrowserMeetingProbe::firstWebArea(const std::shared_ptr<AccessibilityElement>& root, int maxDepth,
                                  int maxNodes) {
    if (!root) return nullptr;
    std::vector<std::pair<std::shared_ptr<AccessibilityElement>, int>> stack{{root, 0}};
    int examined = 0;
    while (!stack.empty()) {
        auto [element, depth] = std::move(stack.back());
        stack.pop_back();
        if (++examined > maxNodes) return nullptr;
        if (element->role() == AccessibilityRole::WebArea) return element;
        if (depth >= maxDepth) continue;
        for (auto& child : element->children().value_or(std::vector<std::shared_ptr<AccessibilityElement>>{}))
            if (child) stack.emplace_back(std::move(child), depth + 1);
    }
    return nullptr;
}

std::string BrowserMeetingProbe::normalizeURL(std::string_view address) {
    auto parsed = MeetingApps::parseWebAddress(address);
    if (!parsed) return text::lowercased(address);
    std::string path = std::move(parsed->path);
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return parsed->host + path;
}

std::string BrowserMeetingProbe::normalizeTitle(std::string_view title) {
    const std::string lowered = text::lowercased(title);
    const std::string result(text::trimmed(lowered));
    if (!result.starts_with("(")) return result;
    const size_t close = result.find(')');
    if (close == std::string::npos) return result;
    const std::string_view badge = std::string_view(result).substr(1, close - 1);
    if (badge.empty() || !isAllNumeric(badge)) return result;
    return std::string(trimmedSpacesAndTabs(std::string_view(result).substr(close + 1)));
}

std::string BrowserMeetingProbe::stableHash(std::string_view text) {
    std::uint64_t hash = 5381;
    for (unsigned char byte : text) {
        hash *= 33;
        hash ^= byte;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%" PRIx64, hash);
    return out;
}

} // namespace talvora
