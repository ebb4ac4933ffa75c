#include "Meetings/BrowserMeetingProbe.h"

#include "Meetings/MeetingApps.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeInstalledApplications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using Element = std::shared_ptr<FakeAccessibilityElement>;

constexpr int kPid = 4242;

Element webArea(std::optional<std::string> url, std::optional<std::string> title = std::nullopt) {
    FakeAccessibilityProperties p;
    p.role = AccessibilityRole::WebArea;
    p.url = std::move(url);
    p.title = std::move(title);
    return FakeAccessibilityElement::make(p);
}

Element pageGroup(std::vector<Element> children) {
    FakeAccessibilityProperties p;
    p.role = AccessibilityRole::Group;
    p.children = std::move(children);
    return FakeAccessibilityElement::make(p);
}

// `leaf` `levels` levels below the returned element.
Element nested(int levels, Element leaf) {
    Element top = std::move(leaf);
    for (int i = 0; i < levels; ++i) top = pageGroup({top});
    return top;
}

Element window(std::optional<std::string> title, std::optional<std::string> addressBar,
               std::vector<Element> children) {
    FakeAccessibilityProperties p;
    p.role = AccessibilityRole::Window;
    p.title = std::move(title);
    p.addressBarText = std::move(addressBar);
    p.children = std::move(children);
    return FakeAccessibilityElement::make(p);
}

Element application(Element focusedWindow, Element focused = nullptr) {
    FakeAccessibilityProperties p;
    p.role = AccessibilityRole::Application;
    p.focusedWindow = std::move(focusedWindow);
    p.focused = std::move(focused);
    return FakeAccessibilityElement::make(p);
}

class BrowserMeetingProbeTest : public ::testing::Test {
protected:
    void SetUp() override { installed_.install("chromium", "Chromium", true); }

    std::optional<MeetingDetectionInfo> probe(Element app, bool loose = true,
                                              std::optional<std::string> frontTitle = std::nullopt) {
        accessibility_.setApplication(kPid, std::move(app));
        return probe_.browserMeeting("chromium", kPid, loose, frontTitle);
    }
    std::string keyFor(const std::string& url) {
        auto found = probe(application(window("Meeting", std::nullopt, {pageGroup({webArea(url)})})));
        return found ? found->meetingKey : "";
    }

    SettingsStore defaults_;
    FakeInstalledApplications installed_;
    MeetingApps apps_{defaults_, installed_};
    FakeAccessibility accessibility_;
    BrowserMeetingProbe probe_{accessibility_, apps_};
};

TEST_F(BrowserMeetingProbeTest,
       AMeetingAddressGivesTheServiceAndAKeyThatIgnoresQueryFragmentAndTrailingSlash) {
    auto found = probe(application(
        window("Meet", std::nullopt, {pageGroup({webArea("https://meet.google.com/abc-defg-hij")})})));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (MeetingDetectionInfo{"Google Meet", "chromium", "Chromium",
                                            "web:Google Meet:" + BrowserMeetingProbe::stableHash(
                                                                     "meet.google.com/abc-defg-hij")}));
    for (const char* variant :
         {"https://meet.google.com/abc-defg-hij?authuser=1", "https://meet.google.com/abc-defg-hij#x",
          "https://meet.google.com/abc-defg-hij/", "meet.google.com/abc-defg-hij",
          "http://MEET.google.com:443/abc-defg-hij?pli=1"})
        EXPECT_EQ(keyFor(variant), found->meetingKey) << variant;
    EXPECT_NE(keyFor("https://meet.google.com/xyz-abcd-efg"), found->meetingKey);
}

TEST_F(BrowserMeetingProbeTest, AddressesWinOverTitlesAndTheAddressBarIsReadToo) {
    // The window's title names Zoom, the address bar Google Meet: the address decides.
    auto found = probe(application(window("Zoom Meeting", "meet.google.com/abc-defg-hij", {})));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sourceName, "Google Meet");

    // No address matches: the first title that does decides, keyed by its normalised form.
    found = probe(application(window("(3) Standup - Google Meet", "https://mail.example.com/inbox",
                                     {pageGroup({webArea("https://example.com/", "Zoom Meeting")})})));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sourceName, "Google Meet");
    EXPECT_EQ(found->meetingKey,
              "web:Google Meet:" + BrowserMeetingProbe::stableHash("standup - google meet"));

    EXPECT_FALSE(probe(
        application(window("Inbox", "https://mail.example.com/", {webArea("https://mail.example.com/")}))));
}

TEST_F(BrowserMeetingProbeTest, BareMeetingCodesInTitlesCountOnlyWithLooseMatches) {
    auto app = application(window("abc-defg-hij", std::nullopt, {}));
    EXPECT_EQ(probe(app, true).value_or(MeetingDetectionInfo{}).sourceName, "Google Meet");
    EXPECT_FALSE(probe(app, false));
}

TEST_F(BrowserMeetingProbeTest, SignalsAreCollectedFromTheWindowThenTheFocusedElementWithTheirWebAreas) {
    auto page = webArea("https://example.com/page", "Page title");
    auto win = window("  Window title \n", "example.com/page", {pageGroup({page})});
    auto focusedInPage = pageGroup({});
    focusedInPage->update([](FakeAccessibilityProperties& p) { p.title = "Button"; });
    accessibility_.setApplication(kPid, application(win, focusedInPage));
    AXSignals signals = probe_.collectBrowserSignals(kPid, std::string("X11 title"));
    EXPECT_THAT(signals.urls, ElementsAre("example.com/page", "https://example.com/page"));
    EXPECT_THAT(signals.titles, ElementsAre("Window title", "Page title", "Button", "X11 title"));

    // The same element as window and focused element: everything twice, the same result.
    accessibility_.setApplication(kPid, application(win, win));
    signals = probe_.collectBrowserSignals(kPid);
    EXPECT_THAT(signals.urls, ElementsAre("example.com/page", "https://example.com/page", "example.com/page",
                                          "https://example.com/page"));
    EXPECT_THAT(signals.titles, ElementsAre("Window title", "Page title", "Window title", "Page title"));
}

TEST_F(BrowserMeetingProbeTest, TheWindowSystemsTitleServesWhenTheBrowserExposesNoTree) {
    // An application that does not take part in accessibility answers nothing.
    auto found =
        probe_.browserMeeting("chromium", 999, false, std::string("Weekly - Google Meet - Chromium"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sourceName, "Google Meet");
    EXPECT_FALSE(probe_.browserMeeting("chromium", 999, false));
}

TEST_F(BrowserMeetingProbeTest, TheWebAreaSearchStopsAtSixLevelsAndFourHundredElements) {
    const auto meeting = [] { return webArea("https://zoom.us/wc/123/join"); };
    EXPECT_TRUE(BrowserMeetingProbe::firstWebArea(nested(6, meeting()), 6, 400));
    EXPECT_FALSE(BrowserMeetingProbe::firstWebArea(nested(7, meeting()), 6, 400));
    EXPECT_FALSE(probe(application(window("Window", std::nullopt, {nested(6, meeting())}))))
        << "seven levels below the window";
    EXPECT_TRUE(probe(application(window("Window", std::nullopt, {nested(5, meeting())}))));

    // The last child is looked at first; 399 empty siblings before the page still fit the budget.
    std::vector<Element> siblings{meeting()};
    for (int i = 0; i < 398; ++i) siblings.push_back(pageGroup({}));
    EXPECT_TRUE(BrowserMeetingProbe::firstWebArea(pageGroup(siblings), 6, 400));
    siblings.push_back(pageGroup({}));
    EXPECT_FALSE(BrowserMeetingProbe::firstWebArea(pageGroup(siblings), 6, 400));
    EXPECT_FALSE(BrowserMeetingProbe::firstWebArea(nullptr, 6, 400));
}

TEST(BrowserMeetingProbeNormalizeTest, AddressesKeepHostAndPathOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://meet.google.com/abc-defg-hij?authuser=0#x", "meet.google.com/abc-defg-hij"},
        {"https://meet.google.com/abc-defg-hij/", "meet.google.com/abc-defg-hij"},
        {"https://meet.google.com/", "meet.google.com/"},
        {"https://meet.google.com", "meet.google.com"},
        {"HTTPS://user:pw@Meet.Google.COM:8443/Room", "meet.google.com/Room"},
        {"meet.google.com/abc-defg-hij?x=1", "meet.google.com/abc-defg-hij"},
        {"Not An Address", "not an address"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(BrowserMeetingProbe::normalizeURL(in), out) << in;
}

TEST(BrowserMeetingProbeNormalizeTest, TitlesLoseALeadingUnreadCountOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"(3) Standup - Google Meet", "standup - google meet"},
        {"  (12)\tInbox  ", "inbox"},
        {"(ab) Standup", "(ab) standup"},
        {"() Standup", "() standup"},
        {"(3 Standup", "(3 standup"},
        {"(99+) Standup", "(99+) standup"},
        {"Standup (3)", "standup (3)"},
        {"(7)", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(BrowserMeetingProbe::normalizeTitle(in), out) << in;
    EXPECT_EQ(BrowserMeetingProbe::normalizeTitle("(3) Standup"),
              BrowserMeetingProbe::normalizeTitle("Standup"));
}

TEST(BrowserMeetingProbeNormalizeTest, TheHashIsStableAcrossRuns) {
    EXPECT_EQ(BrowserMeetingProbe::stableHash(""), "1505");
    EXPECT_EQ(BrowserMeetingProbe::stableHash("abc"), "b873285");
    EXPECT_EQ(BrowserMeetingProbe::stableHash("meet.google.com/abc-defg-hij"),
              BrowserMeetingProbe::stableHash("meet.google.com/abc-defg-hij"));
    EXPECT_NE(BrowserMeetingProbe::stableHash("ab"), BrowserMeetingProbe::stableHash("ba"));
}

} // namespace
} // namespace talvora
