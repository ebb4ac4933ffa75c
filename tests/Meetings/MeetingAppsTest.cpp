#include "Meetings/MeetingApps.h"

#include "context/LinuxApplicationAliases.h"
#include "foundation/SettingsStore.h"
#include "foundation/Text.h"
#include "platform/fake/FakeInstalledApplications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

struct SourceCase {
    const char* text;
    std::optional<std::string> service;
};

TEST(MeetingAppsTest, TheTablesHoldTheCallApplicationsAndTheBrowserFloor) {
    EXPECT_THAT(MeetingApps::nativeBundleIDs(),
                UnorderedElementsAre("us.zoom.xos", "com.microsoft.teams2", "com.microsoft.teams",
                                     "com.cisco.webexmeetingsapp", "com.apple.FaceTime",
                                     "com.tinyspeck.slackmacgap", "com.hnc.Discord"));
    EXPECT_THAT(MeetingApps::callFirstBundleIDs(),
                UnorderedElementsAre("us.zoom.xos", "com.microsoft.teams2", "com.microsoft.teams",
                                     "com.cisco.webexmeetingsapp", "com.apple.FaceTime"));
    EXPECT_THAT(MeetingApps::browserBundleIDFloor(),
                UnorderedElementsAre("com.apple.Safari", "com.google.Chrome", "com.microsoft.edgemac",
                                     "company.thebrowser.Browser", "company.thebrowser.dia",
                                     "com.brave.Browser", "org.mozilla.firefox"));
}

TEST(MeetingAppsTest, AnAddressIsMatchedOnItsHostAndNeverOnTextElsewhereInIt) {
    const SourceCase cases[] = {
        {"https://meet.google.com/abc-defg-hij", "Google Meet"},
        {"HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ", "Google Meet"},
        {"meet.google.com/abc-defg-hij", "Google Meet"}, // as the address bar shows it
        {"https://user@meet.google.com:443/abc-defg-hij", "Google Meet"},
        {"https://meet.google.com./abc-defg-hij", "Google Meet"},
        {"https://zoom.us/j/123456789", "Zoom"},
        {"https://us02web.zoom.us/j/123456789?pwd=abc", "Zoom"},
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting", "Microsoft Teams"},
        {"https://teams.live.com/meet/9387", "Microsoft Teams"},
        {"https://acme.webex.com/meet/pat", "Webex"},
        {"https://whereby.com/team-room", "Whereby"},
        {"https://meet.jit.si/WeeklySync", "Jitsi Meet"},
        {"https://app.chime.aws/meetings/1234", "Amazon Chime"},
        {"https://around.co/r/team", "Around"},
        {"https://app.gather.town/app/abc/office", "Gather"},
        {"https://discord.com/channels/1234/5678", "Discord"},
        {"https://discord.com/channels", "Discord"},
        // Order decides: a Zoom link carried inside a Google Meet address.
        {"https://meet.google.com/abc-defg-hij?next=https://zoom.us/j/1", "Google Meet"},
        // A meeting address inside another site's address is no meeting.
        {"https://t.co/redirect?url=https%3A%2F%2Fmeet.google.com%2Fabc-defg-hij", std::nullopt},
        {"https://t.co/redirect?url=https://meet.google.com/abc-defg-hij", std::nullopt},
        {"https://mail.example.com/read/meet.google.com/abc", std::nullopt},
        {"https://example.com/#zoom.us/j/1", std::nullopt},
        {"https://notzoom.us/j/1", std::nullopt},
        {"https://zoom.us.example.com/j/1", std::nullopt},
        {"https://google.com/meet", std::nullopt},
        {"https://discord.com/invite/abc", std::nullopt},
        {"https://discord.com/channelsx", std::nullopt},
        {"mailto:someone@zoom.us", std::nullopt},
        {"zoom meeting tomorrow meet.google.com", std::nullopt}, // typed words, not an address
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingApps::meetingSourceFromURL(c.text), c.service) << c.text;
}

TEST(MeetingAppsTest, ATitleNamesItsServiceByTheRulesInOrder) {
    struct TitleCase {
        const char* title;
        bool loose;
        std::optional<std::string> service;
    };
    const TitleCase cases[] = {
        {"Weekly sync - Google Meet", false, "Google Meet"},
        {"Meet \u2013 abc-defg-hij", false, "Google Meet"},
        {"MEET - Weekly sync", false, "Google Meet"},
        {"Meeting notes", false, std::nullopt},
        {"Join at meet.google.com/abc", false, "Google Meet"},
        {"abc-defg-hij", true, "Google Meet"},
        {"abc-defg-hij", false, std::nullopt},
        {"Zoom Meeting", false, "Zoom"},
        {"Zoom Workplace", false, "Zoom"},
        {"Launch meeting - zoom.us", false, "Zoom"},
        {"Zoom", false, std::nullopt},
        {"Chat | Microsoft Teams", false, "Microsoft Teams"},
        {"teams.live.com", false, "Microsoft Teams"},
        {"Cisco Webex", false, "Webex"},
        {"Room - Whereby", false, "Whereby"},
        {"Jitsi Meet", false, "Jitsi Meet"},
        {"Amazon Chime", false, "Amazon Chime"},
        {"app.chime.aws", false, "Amazon Chime"},
        {"Office - gather.town", false, "Gather"},
        // Titles never name these two.
        {"Around", true, std::nullopt},
        {"Discord | #general", true, std::nullopt},
        // Google Meet's own name wins over another service's.
        {"Google Meet about the Zoom Meeting", false, "Google Meet"},
        {"", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingApps::meetingSourceFromTitle(c.title, c.loose), c.service)
            << c.title << (c.loose ? " (loose)" : "");
}

TEST(MeetingAppsTest, ABareMeetingCodeIsThreeFourAndThreeLettersBetweenSeparators) {
    const std::pair<const char*, bool> cases[] = {
        {"abc-defg-hij", true},
        {"standup (abc-defg-hij)", true},
        {"x|abc-defg-hij|y", true},
        {"call \u2014 abc-defg-hij", true},
        {"call\u00B7abc-defg-hij", true},
        {"\"abc-defg-hij\",", true},
        {"abc--defg-hij", false},  // an empty piece: four pieces
        {"--abc-defg-hij", false}, // five pieces
        {"abc-defg-hij-", false},
        {"ab1-defg-hij", false},
        {"abcd-efg-hij", false},
        {"abc-defg-hijk", false},
        {"xabc-defg-hij", false},
        {"ABC-DEFG-HIJ", false}, // the title is lower-cased before this test
        {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(MeetingApps::containsBareMeetCode(text), expected) << text;
    EXPECT_EQ(MeetingApps::meetingSourceFromTitle("ABC-DEFG-HIJ", true), "Google Meet");
}

TEST(MeetingAppsTest, LinuxIdentifiersReachTheTablesThroughTheAliases) {
    const std::pair<const char*, const char*> cases[] = {
        {"zoom", "us.zoom.xos"},
        {"us.zoom.Zoom", "us.zoom.xos"},
        {"teams-for-linux", "com.microsoft.teams2"},
        {"CiscoCollabHost", "com.cisco.webexmeetingsapp"},
        {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
        {"Discord", "com.hnc.Discord"},
        {"com.discordapp.Discord", "com.hnc.Discord"},
        {"google-chrome", "com.google.Chrome"},
        {"chrome", "com.google.Chrome"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"brave-browser", "com.brave.Browser"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"org.mozilla.firefox", "org.mozilla.firefox"},
        // Table identifiers stay as they are; others are compared in lower case.
        {"us.zoom.xos", "us.zoom.xos"},
        {"com.apple.FaceTime", "com.apple.FaceTime"},
        {"org.gnome.Epiphany", "org.gnome.epiphany"},
    };
    for (const auto& [linuxId, bundleID] : cases)
        EXPECT_EQ(MeetingApps::tableBundleID(linuxId), bundleID) << linuxId;
    // Every alias leads to one table identifier, and back.
    std::set<std::string> tableIDs = MeetingApps::nativeBundleIDs();
    tableIDs.insert(MeetingApps::browserBundleIDFloor().begin(), MeetingApps::browserBundleIDFloor().end());
    size_t aliases = 0;
    for (const auto& id : tableIDs) {
        for (auto linuxId : linuxapplicationaliases::linuxIdentifiersOf(id)) {
            ++aliases;
            EXPECT_EQ(linuxapplicationaliases::meetingBundleIdentifier(linuxId), id) << linuxId;
            EXPECT_EQ(text::lowercased(linuxId), linuxId);
        }
    }
    EXPECT_GE(aliases, 40u);
    EXPECT_TRUE(linuxapplicationaliases::linuxIdentifiersOf("com.apple.FaceTime").empty());
    EXPECT_EQ(linuxapplicationaliases::meetingBundleIdentifier("gedit"), std::nullopt);
    EXPECT_EQ(linuxapplicationaliases::meetingBundleIdentifier(""), std::nullopt);
    EXPECT_TRUE(MeetingApps::isNativeMeetingApp("zoom"));
    EXPECT_FALSE(MeetingApps::isNativeMeetingApp("gedit"));
}

class MeetingAppsSettingsTest : public ::testing::Test {
protected:
    SettingsStore defaults_;
    FakeInstalledApplications installed_;
    MeetingApps apps_{defaults_, installed_};
};

TEST_F(MeetingAppsSettingsTest, BrowsersAreTheFloorPlusTheInstalledWebBrowsersFoundAgainAfterAnInstallation) {
    installed_.install("org.gnome.gedit", "Text Editor");
    installed_.install("firefox-esr", "Firefox ESR", true);
    EXPECT_EQ(apps_.registry().browsers(), MeetingApps::browserBundleIDFloor())
        << "Debian's Firefox is the floor's Firefox";
    EXPECT_TRUE(apps_.isBrowser("firefox-esr"));
    EXPECT_FALSE(apps_.isBrowser("chromium"));
    EXPECT_FALSE(apps_.isBrowser("org.gnome.gedit"));

    // Asked again with nothing installed meanwhile: the list is not read again.
    const int listings = installed_.browserListings();
    apps_.registry().browsers();
    EXPECT_EQ(installed_.browserListings(), listings);

    // A browser installed while running counts from the next look on.
    installed_.install("chromium", "Chromium", true);
    EXPECT_TRUE(apps_.isBrowser("chromium"));
    EXPECT_TRUE(apps_.isMeetingApplication("chromium"));
    EXPECT_TRUE(apps_.isMeetingApplication("zoom"));
    EXPECT_FALSE(apps_.isMeetingApplication("org.gnome.gedit"));
    installed_.uninstall("chromium");
    EXPECT_FALSE(apps_.isBrowser("chromium"));
    EXPECT_TRUE(apps_.isBrowser("com.apple.Safari")) << "the floor counts whether installed or not";
}

TEST_F(MeetingAppsSettingsTest, MutingAddsAnApplicationOnceAndKeepsTheOthers) {
    EXPECT_TRUE(apps_.mutedBundleIDs().empty());
    defaults_.set(MeetingApps::kPromptMutedBundlesKey, Value::stringArray({"com.hnc.Discord"}));
    apps_.mute("us.zoom.xos");
    apps_.mute("us.zoom.xos");
    EXPECT_THAT(
        defaults_.stringArrayValue("meeting_prompt_muted_bundles").value_or(std::vector<std::string>{}),
        ElementsAre("com.hnc.Discord", "us.zoom.xos"));
    EXPECT_TRUE(apps_.isMuted("us.zoom.xos"));
    EXPECT_FALSE(apps_.isMuted("com.microsoft.teams2"));
    EXPECT_FALSE(apps_.isMuted(""));
}

TEST_F(MeetingAppsSettingsTest, PromptOnOpenIsOnUntilTheSettingSaysOtherwise) {
    EXPECT_TRUE(apps_.isPromptOnOpenEnabled());
    defaults_.set("meeting_prompt_on_open", false);
    EXPECT_FALSE(apps_.isPromptOnOpenEnabled());
    defaults_.set("meeting_prompt_on_open", true);
    EXPECT_TRUE(apps_.isPromptOnOpenEnabled());
}

TEST_F(MeetingAppsSettingsTest, NamesComeFromTheInstalledApplicationElseTheIdentifierItself) {
    installed_.install("chromium", "Chromium Web Browser", true);
    installed_.install("zoom", "Zoom Workplace");
    EXPECT_EQ(apps_.displayName("chromium"), "Chromium Web Browser");
    // A table identifier: the Linux build of that application that is installed.
    EXPECT_EQ(apps_.displayName("us.zoom.xos"), "Zoom Workplace");
    EXPECT_EQ(apps_.displayName("com.example.NotInstalled"), "com.example.NotInstalled");
    // The entry the running application was seen by comes first; an identifier without one is skipped.
    installed_.install("com.example.ZoomBeta", "Zoom (beta)");
    EXPECT_EQ(apps_.displayName("us.zoom.xos", {"", "zoom-beta-helper", "com.example.ZoomBeta"}),
              "Zoom (beta)");
    // A call application without any desktop entry: its service, never the other platform's identifier.
    EXPECT_EQ(apps_.displayName("com.microsoft.teams"), "Microsoft Teams");
    EXPECT_EQ(apps_.displayName("com.microsoft.teams", {"teams-for-linux"}), "Microsoft Teams");

    EXPECT_EQ(apps_.nativeSourceName("us.zoom.xos"), "Zoom");
    EXPECT_EQ(apps_.nativeSourceName("com.microsoft.teams"), "Microsoft Teams");
    EXPECT_EQ(apps_.nativeSourceName("com.hnc.Discord"), "Discord");
    EXPECT_EQ(apps_.nativeSourceName("chromium"), "Chromium Web Browser");
    EXPECT_EQ(apps_.nativeSourceName("com.example.NotInstalled"), "com.example.NotInstalled");
}

} // namespace
} // namespace talvora
