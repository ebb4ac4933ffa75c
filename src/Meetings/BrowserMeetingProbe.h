#pragma once

#include "Meetings/MeetingDetectionInfo.h"
#include "foundation/Log.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class Accessibility;
class AccessibilityElement;
class MeetingApps;

// What one look at a browser found: the web addresses, then the titles, in the order they were read
// (duplicates kept).
struct AXSignals {
    std::vector<std::string> urls;
    std::vector<std::string> titles;
};

// Tells whether one browser process shows a meeting, from the addresses and titles its accessibility
// tree exposes. Keeps nothing between calls. Every read may wait on the accessibility bus (each bounded
// there): call it on the detector's queue, never on the main thread.
class BrowserMeetingProbe {
public:
    static constexpr int kWebAreaMaxDepth = 6;
    static constexpr int kWebAreaMaxNodes = 400;

    BrowserMeetingProbe(Accessibility& accessibility, MeetingApps& apps);

    // The meeting the browser shows, or nothing. `frontWindowTitle` is the window system's title of its
    // window in front, when the browser is in front: it tells which window to read and is a title of
    // its own. With loose title matches a bare meeting code in a title counts.
    std::optional<MeetingDetectionInfo>
    browserMeeting(const std::string& bundle, int pid, bool allowLooseTitleMatches,
                   const std::optional<std::string>& frontWindowTitle = {});
    AXSignals collectBrowserSignals(int pid, const std::optional<std::string>& frontWindowTitle = {});

    // The first web page document under `root` (the root itself included), depth first, the last child
    // first; nothing beyond `maxDepth` levels or once `maxNodes` elements were examined.
    static std::shared_ptr<AccessibilityElement>
    firstWebArea(const std::shared_ptr<AccessibilityElement>& root, int maxDepth, int maxNodes);

    // Host and path of an address (query, fragment, scheme, user and port dropped; one trailing "/" of
    // a longer path too), so the same meeting gets the same key however it was opened.
    static std::string normalizeURL(std::string_view address);
    // Lower case, trimmed, without a leading unread count such as "(3) ".
    static std::string normalizeTitle(std::string_view title);
    // A hash that stays the same across runs and builds, in lower-case hexadecimal.
    static std::string stableHash(std::string_view text);

private:
    Accessibility& accessibility_;
    MeetingApps& apps_;
    Logger log_{"MeetingDetection"};
};

} // namespace talvora
