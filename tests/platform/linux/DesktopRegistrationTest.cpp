// Registering the built program with the user's desktop, into folders of the test's own.
#include "platform/linux/DesktopRegistration.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvora {
namespace {

using ::testing::HasSubstr;

// A program file at `path`.
std::filesystem::path programAt(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    testing::writeFile(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

IconShape desktopRegistrationMark() {
    return {18, 16, {{2.7, 4.5, 1.6, 7.0, 0.8}, {5.6, 2.0, 1.6, 12.0, 0.8}}, "Talvora"};
}

struct DesktopRegistrationTest : ::testing::Test {
    testing::TempDir temp;
    DesktopRegistration::Places places{temp / "data", temp / "home/.local/bin"};

    DesktopRegistration::Application application(const std::filesystem::path& program) const {
        return {"com.talvora.Talvora", "Talvora", program, desktopRegistrationMark()};
    }
};

TEST_F(DesktopRegistrationTest, TheEntryItsIconAndTheCommandLinkLeadToTheProgram) {
    const auto program = programAt(temp / "checkout/build/release/src/talvora");
    auto registered = DesktopRegistration::install(application(program), places);
    ASSERT_TRUE(registered) << registered.error();
    const auto link = temp / "home/.local/bin/talvora";
    EXPECT_EQ(registered->entry, temp / "data/applications/com.talvora.Talvora.desktop");
    EXPECT_EQ(registered->icon, temp / "data/icons/hicolor/scalable/apps/com.talvora.Talvora.svg");
    EXPECT_EQ(registered->command, link);
    EXPECT_TRUE(registered->note.empty());
    EXPECT_EQ(std::filesystem::canonical(link), std::filesystem::canonical(program));

    const std::string entry = testing::readFile(registered->entry);
    const std::string exec = "Exec=\"" + link.string() + "\"";
    EXPECT_THAT(entry, HasSubstr("[Desktop Entry]\nType=Application\nName=Talvora\n"));
    EXPECT_THAT(entry, HasSubstr(exec + "\n"));
    EXPECT_THAT(entry, HasSubstr("Icon=com.talvora.Talvora\n"));
    // Launchers hand the launch a token only where the entry asks for launch feedback; the application
    // ends that feedback itself, also when it starts into its status icon.
    EXPECT_THAT(entry, HasSubstr("StartupNotify=true\n"));
    EXPECT_THAT(entry, HasSubstr("Actions=toggle-dictation;\n"));
    EXPECT_THAT(entry, HasSubstr("[Desktop Action toggle-dictation]\nName=Start or Stop Dictating\n" + exec +
                                 " --toggle-dictation\n"));
    const std::string icon = testing::readFile(registered->icon);
    EXPECT_THAT(icon, HasSubstr("<svg "));
    // The tile and the mark's two bars, the mark upright (its y grows upwards).
    EXPECT_EQ(std::count(icon.begin(), icon.end(), '\n'), 8);
    EXPECT_THAT(icon, HasSubstr("rx=\"27.00\""));

    // The desktop's own check, where it is installed.
    if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        std::string path = registered->entry.string(), tool = "desktop-file-validate";
        char* argv[] = {tool.data(), path.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, "/usr/bin/desktop-file-validate", nullptr, nullptr, argv, environ), 0);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << entry;
    }
}

// A build registered again from elsewhere: the link follows it, so what runs the link keeps working.
TEST_F(DesktopRegistrationTest, RegisteringAgainPointsTheLinkAtTheNewBuild) {
    const auto first = programAt(temp / "first/talvora");
    const auto second = programAt(temp / "second place/talvora");
    ASSERT_TRUE(DesktopRegistration::install(application(first), places));
    EXPECT_EQ(DesktopRegistration::lastingCommand(first, "Talvora", places),
              temp / "home/.local/bin/talvora");
    EXPECT_EQ(DesktopRegistration::lastingCommand(second, "Talvora", places), second) << "leads elsewhere";

    ASSERT_TRUE(DesktopRegistration::install(application(second), places));
    EXPECT_EQ(DesktopRegistration::lastingCommand(second, "Talvora", places),
              temp / "home/.local/bin/talvora");
    EXPECT_EQ(DesktopRegistration::lastingCommand(first, "Talvora", places), first);
    EXPECT_EQ(testing::folderEntries(temp / "home/.local/bin"), std::vector<std::string>{"talvora"});

    // Gone: the program itself again.
    std::filesystem::remove(second);
    EXPECT_EQ(DesktopRegistration::commandLeadingTo(second, "Talvora", places), std::nullopt);
}

TEST_F(DesktopRegistrationTest, AFileOfTheUsersOwnAtTheLinksPlaceIsLeftAlone) {
    const auto program = programAt(temp / "build/talvora");
    testing::writeFile(temp / "home/.local/bin/talvora", "my own script\n");
    auto registered = DesktopRegistration::install(application(program), places);
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(testing::readFile(temp / "home/.local/bin/talvora"), "my own script\n");
    EXPECT_EQ(registered->command, program);
    EXPECT_THAT(registered->note, HasSubstr("is a file of your own"));
    EXPECT_THAT(testing::readFile(registered->entry), HasSubstr("Exec=\"" + program.string() + "\"\n"));
}

TEST(DesktopRegistration, TheLinkIsNamedAfterTheApplicationAndTheEntryQuotesItsPath) {
    EXPECT_EQ(DesktopRegistration::commandName("Talvora"), "talvora");
    EXPECT_EQ(DesktopRegistration::commandName("Talvora Dev"), "talvora-dev");
    EXPECT_EQ(DesktopRegistration::commandName("  "), "talvora");
    const std::string entry = DesktopRegistration::entryText(
        {"com.talvora.Talvora", "Talvora\nX-Evil=1", "/unused", desktopRegistrationMark()},
        "/home/a b/$HOME/100%/talvora");
    EXPECT_THAT(entry, HasSubstr("Name=Talvora\\nX-Evil=1\n"));
    EXPECT_THAT(entry, HasSubstr("Exec=\"/home/a b/\\\\$HOME/100%%/talvora\"\n"));
}

} // namespace
} // namespace talvora
