#include "platform/linux/LinuxWorkspace.h"

#include "support/TestSupport.h"
#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

void writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
}

// Puts a stand-in for the desktop's opener first on PATH: it only writes down what it was asked to open,
// so the tests can tell whether anything was launched without launching a real program. Qt remembers
// the opener it found for the rest of the process, so the stand-in lives as long as the process.
class LinuxWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeScript(opener() / "xdg-open", "printf '%s\\n' \"$*\" >> '" + log().string() + "'\n");
        std::filesystem::remove(log());
        const char* path = std::getenv("PATH");
        savedPath_ = path ? std::optional<std::string>(path) : std::nullopt;
        setenv("PATH", (opener().string() + ":" + savedPath_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override {
        if (savedPath_)
            setenv("PATH", savedPath_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    static const std::filesystem::path& opener() {
        static TempDir folder;
        return folder.path();
    }
    static std::filesystem::path log() { return opener() / "opened.log"; }
    static std::vector<std::string> opened() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(log()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TempDir dir_;
    LinuxWorkspace workspace_;
    std::optional<std::string> savedPath_;
};

TEST_F(LinuxWorkspaceTest, RefusesInvalidLinksAndSchemesWithoutAHandlerHere) {
    testing::LogCapture logs;
    testing::QtWarnings warnings;
    for (const char* url : {
             "",
             "not a link",
             "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
             "x-apple.systempreferences:com.apple.Siri-Settings.extension",
             "javascript:alert(1)",
             "/usr/bin/talvora",
             "http://",       // no host to go to
             "https:///path", // no host either
             "http://exa mple.com/",
             "https://[::1/",
         }) {
        EXPECT_FALSE(workspace_.openURL(url)) << url;
    }
    EXPECT_TRUE(logs.contains("x-apple.systempreferences")) << "a refused scheme is logged";
    // Offscreen, a link that got as far as the platform leaves a warning that it cannot be opened.
    for (const auto& warning : warnings.take())
        EXPECT_EQ(warning.find("openUrl"), std::string::npos) << warning;

    if (!testing::onX11Display()) {
        // Offscreen there is no desktop to hand links to; only check nothing ran by now.
        EXPECT_TRUE(opened().empty());
        return;
    }
    // A link the desktop can open goes to its opener. Launches are asynchronous: once this one has
    // arrived, any launch for the refused links before it would have shown up too.
    const std::string control = "file://" + (dir_ / "control.txt").string();
    writeFile(dir_ / "control.txt", "x");
    ASSERT_TRUE(workspace_.openURL(control));
    ASSERT_TRUE(processEventsUntil([&] { return !opened().empty(); })) << "the opener was never started";
    EXPECT_EQ(opened(), std::vector<std::string>{control});
}

TEST_F(LinuxWorkspaceTest, OpenApplicationStartsOnlyExecutablePrograms) {
    const auto marker = dir_ / "started";
    writeScript(dir_ / "My App/run", "touch '" + marker.string() + "'\n");
    writeFile(dir_ / "document.txt", "#!/bin/sh\ntouch '" + marker.string() + "'\n"); // not executable
    std::filesystem::create_directories(dir_ / "Folder.app");

    EXPECT_FALSE(workspace_.openApplication(dir_ / "document.txt"));
    EXPECT_FALSE(workspace_.openApplication(dir_ / "missing"));
    EXPECT_FALSE(workspace_.openApplication(dir_ / "Folder.app"));
    EXPECT_FALSE(workspace_.openApplication("/System/Applications/System Settings.app"));
    EXPECT_FALSE(std::filesystem::exists(marker));

    ASSERT_TRUE(workspace_.openApplication(dir_ / "My App/run"));
    EXPECT_TRUE(processEventsUntil([&] { return std::filesystem::exists(marker); }))
        << "the program did not run";
}

} // namespace
} // namespace talvora
