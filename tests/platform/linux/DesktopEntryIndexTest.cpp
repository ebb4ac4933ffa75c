#include "platform/linux/DesktopEntryIndex.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvora {
namespace {

using testing::TempDir;
using testing::writeFile;

std::string desktopFile(const std::string& body) { return "[Desktop Entry]\nType=Application\n" + body; }

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    TempDir user_;
    TempDir system_;
    std::filesystem::path userApps_ = user_ / "applications";
    std::filesystem::path systemApps_ = system_ / "applications";

    void SetUp() override {
        std::filesystem::create_directories(userApps_);
        std::filesystem::create_directories(systemApps_ / "kde4");
    }
    DesktopEntryIndex index(std::vector<std::string> languages = {}, std::vector<std::string> desktops = {}) {
        return DesktopEntryIndex({userApps_, systemApps_}, std::move(languages), std::move(desktops));
    }
};

TEST_F(DesktopEntryIndexTest, EntriesAreFoundByIdAndByDeclaredWindowClass) {
    writeFile(systemApps_ / "org.example.Notes.desktop",
              desktopFile("Name=Notes\nName[de]=Notizen\nName[de_AT]=Notizzettel\nStartupWMClass=notes-"
                          "app\nIcon=accessories-text-editor\n"));
    writeFile(systemApps_ / "kde4" / "editor.desktop", desktopFile("Name=Old Editor\n"));
    writeFile(systemApps_ / "hidden.desktop", desktopFile("Name=Gone\nHidden=true\n"));
    writeFile(systemApps_ / "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
    writeFile(systemApps_ / "nameless.desktop", desktopFile("Exec=true\n"));
    writeFile(systemApps_ / "broken.desktop", "not a desktop file at all");
    // The user's own copy of an application wins.
    writeFile(userApps_ / "org.example.Notes.desktop",
              desktopFile("Name=My Notes\n[Desktop Action New]\nName=New\n"));

    auto english = index();
    ASSERT_TRUE(english.entry("org.example.Notes"));
    EXPECT_EQ(english.entry("org.example.Notes")->name, "My Notes");
    EXPECT_EQ(english.entry("ORG.EXAMPLE.NOTES")->id, "org.example.Notes");
    EXPECT_EQ(english.entry("kde4-editor")->name, "Old Editor");
    EXPECT_EQ(english.entry("kde4-editor")->icon, std::nullopt);
    for (const char* missing : {"hidden", "link", "nameless", "broken", ""})
        EXPECT_FALSE(english.entry(missing)) << missing;
    EXPECT_FALSE(english.entryForWindowClass("notes-app")) << "the user's copy declares no class";

    std::filesystem::remove(userApps_ / "org.example.Notes.desktop");
    auto austrian = index({"de_AT", "de"});
    EXPECT_EQ(austrian.entryForWindowClass("Notes-App")->id, "org.example.Notes");
    EXPECT_EQ(austrian.entry("org.example.Notes")->name, "Notizzettel");
    EXPECT_EQ(austrian.entry("org.example.Notes")->icon, "accessories-text-editor");
    EXPECT_EQ(index({"de_DE", "de"}).entry("org.example.Notes")->name, "Notizen");
    EXPECT_EQ(index({"fr"}).entry("org.example.Notes")->name, "Notes");
}

// What the desktop's menus list is what a user writes in: no compositor settings, no desktop shell.
TEST_F(DesktopEntryIndexTest, MenuEntriesAreTheApplicationsTheDesktopsMenusList) {
    writeFile(systemApps_ / "org.example.Editor.desktop", desktopFile("Name=Editor\n"));
    writeFile(systemApps_ / "compositing.desktop", desktopFile("Name=Compositor\nNoDisplay=true\n"));
    writeFile(systemApps_ / "org.example.Shell.desktop",
              desktopFile("Name=Example Shell\nOnlyShowIn=GNOME;\nNoDisplay=true\n"));
    writeFile(systemApps_ / "gnome-only.desktop", desktopFile("Name=Gnome Notes\nOnlyShowIn=GNOME;Unity;\n"));
    writeFile(systemApps_ / "not-kde.desktop", desktopFile("Name=Not on KDE\nNotShowIn=KDE;\n"));
    writeFile(systemApps_ / "shown.desktop", desktopFile("Name=Shown\nNoDisplay=false\n"));

    struct Case {
        std::vector<std::string> desktops;
        std::vector<std::string> listed;
    };
    for (const auto& c : std::vector<Case>{
             {{"ubuntu", "GNOME"}, {"gnome-only", "not-kde", "org.example.Editor", "shown"}},
             {{"KDE"}, {"org.example.Editor", "shown"}},
             {{}, {"not-kde", "org.example.Editor", "shown"}},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.desktops));
        std::vector<std::string> ids;
        for (const auto& entry : index({}, c.desktops).menuEntries()) ids.push_back(entry.id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.listed);
    }
    // Entries the menus leave out are still found by id, to name the application that records.
    EXPECT_EQ(index({}, {"KDE"}).entry("compositing")->name, "Compositor");
}

TEST_F(DesktopEntryIndexTest, LanguagesComeFromTheLocaleMostSpecificFirst) {
    using V = std::vector<std::string>;
    EXPECT_EQ(DesktopEntryIndex::languagesOf("de_DE.UTF-8"), (V{"de_DE", "de"}));
    EXPECT_EQ(DesktopEntryIndex::languagesOf("sr_RS.UTF-8@latin"),
              (V{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}));
    EXPECT_EQ(DesktopEntryIndex::languagesOf("fr"), (V{"fr"}));
    EXPECT_EQ(DesktopEntryIndex::languagesOf("C.UTF-8"), V{});
    EXPECT_EQ(DesktopEntryIndex::languagesOf(""), V{});
}

} // namespace
} // namespace talvora
