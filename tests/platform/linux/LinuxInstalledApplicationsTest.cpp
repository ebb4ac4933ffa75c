#include "platform/linux/LinuxInstalledApplications.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;
using testing::writeFile;

TEST(LinuxInstalledApplicationsTest,
     BrowsersAreTheApplicationsThatOpenHttpsAddressesAndNamesComeFromTheirFiles) {
    TempDir user;
    TempDir system;
    const auto userApps = user / "applications";
    const auto systemApps = system / "applications";
    std::filesystem::create_directories(userApps);
    std::filesystem::create_directories(systemApps);
    writeFile(systemApps / "chromium.desktop",
              "[Desktop Entry]\nType=Application\nName=Chromium\nStartupWMClass=chromium\n"
              "MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n");
    writeFile(systemApps / "firefox-esr.desktop",
              "[Desktop Entry]\nType=Application\nName=Firefox ESR\nMimeType=x-scheme-handler/https\n");
    writeFile(systemApps / "org.gnome.Evince.desktop",
              "[Desktop Entry]\nType=Application\nName=Document Viewer\nMimeType=application/pdf;\n");
    // Handles plain http only: no browser of ours.
    writeFile(systemApps / "old.desktop",
              "[Desktop Entry]\nType=Application\nName=Old\nMimeType=x-scheme-handler/http;\n");
    writeFile(systemApps / "zoom.desktop",
              "[Desktop Entry]\nType=Application\nName=Zoom Workplace\nStartupWMClass=zoom\n");
    // The user's own copy wins, with what it declares.
    writeFile(userApps / "firefox-esr.desktop",
              "[Desktop Entry]\nType=Application\nName=Firefox\nMimeType=text/html\n");

    auto index =
        std::make_shared<DesktopEntryIndex>(std::vector{userApps, systemApps}, std::vector<std::string>{});
    EXPECT_THAT(index->entry("chromium")->mimeTypes,
                ElementsAre("text/html", "x-scheme-handler/http", "x-scheme-handler/https"));
    LinuxInstalledApplications installed(index);
    EXPECT_THAT(installed.webBrowsers(), ElementsAre("chromium"));
    EXPECT_EQ(installed.displayName("chromium"), "Chromium");
    EXPECT_EQ(installed.displayName("Zoom"), "Zoom Workplace") << "by window class";
    EXPECT_EQ(installed.displayName("firefox-esr"), "Firefox");
    EXPECT_EQ(installed.displayName("com.example.Missing"), std::nullopt);
    EXPECT_EQ(installed.generation(), installed.generation()) << "nothing changed";
}

} // namespace
} // namespace talvora
