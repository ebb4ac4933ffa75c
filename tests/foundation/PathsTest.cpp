#include "foundation/Paths.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvora {
namespace {

using testing::TempDir;
using testing::writeFile;

// Sets the environment for one test and puts the previous values back afterwards.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        setenv("HOME", "/home/tester", 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    static unsigned mode(const std::filesystem::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    TempDir dir;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(PathsTest, XdgVariablesAreHonouredOnlyWhenAbsolute) {
    struct Case {
        const char* value; // nullptr: unset
        const char* dataHome;
        const char* configHome;
    };
    const std::vector<Case> cases = {
        {nullptr, "/home/tester/.local/share", "/home/tester/.config"},
        {"/xdg/home", "/xdg/home", "/xdg/home"},
        {"relative/home", "/home/tester/.local/share", "/home/tester/.config"},
        {"./dot", "/home/tester/.local/share", "/home/tester/.config"},
        {"", "/home/tester/.local/share", "/home/tester/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            setenv("XDG_DATA_HOME", c.value, 1);
            setenv("XDG_CONFIG_HOME", c.value, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
            unsetenv("XDG_CONFIG_HOME");
        }
        EXPECT_EQ(paths::dataHome(), c.dataHome);
        EXPECT_EQ(paths::configHome(), c.configHome);
    }
}

TEST_F(PathsTest, ARelativeOrMissingHomeFallsBackToTheAccountsHome) {
    for (const char* home : {"relative", ""}) {
        SCOPED_TRACE(home);
        setenv("HOME", home, 1);
        auto resolved = paths::homeDirectory();
        EXPECT_TRUE(resolved.is_absolute()) << resolved;
        EXPECT_TRUE(paths::configHome().is_absolute()) << paths::configHome();
    }
    unsetenv("HOME");
    EXPECT_TRUE(paths::homeDirectory().is_absolute());
}

TEST_F(PathsTest, AppPathsPutEachFolderWhereItBelongs) {
    setenv("XDG_DATA_HOME", "/data", 1);
    setenv("XDG_CONFIG_HOME", "/config", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    auto paths = AppPaths::resolve("Talvora Dev", "com.example.talvora.dev");
    EXPECT_EQ(paths.dataDirectory, "/data/Talvora Dev");
    EXPECT_EQ(paths.configDirectory, "/config/com.example.talvora.dev");
    EXPECT_EQ(paths.defaultsFile(), "/config/com.example.talvora.dev/defaults.json");
    EXPECT_EQ(paths.temporaryDirectory, "/run/user/1000/com.example.talvora.dev");
    EXPECT_EQ(paths.fallbackTemporaryDirectory, "/home/tester/.cache/com.example.talvora.dev/temporary");
    setenv("XDG_CACHE_HOME", "/cache", 1);
    EXPECT_EQ(AppPaths::resolve("Talvora", "com.example.talvora").fallbackTemporaryDirectory,
              "/cache/com.example.talvora/temporary");

    // Without a (usable) runtime folder the temporary folder is per user under the system's one.
    for (const char* runtime : {static_cast<const char*>(nullptr), "run/relative"}) {
        if (runtime)
            setenv("XDG_RUNTIME_DIR", runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        auto fallback = AppPaths::resolve("Talvora", "com.example.talvora");
        EXPECT_EQ(fallback.temporaryDirectory, std::filesystem::temp_directory_path() /
                                                   ("com.example.talvora-" + std::to_string(getuid())));
    }
}

TEST_F(PathsTest, EnsurePrivateDirectoryCreatesAFolderOnlyTheUserCanOpen) {
    auto folder = dir / "private";
    auto status = paths::ensurePrivateDirectory(folder);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(mode(folder), 0700u);
    // Checking it again is fine.
    EXPECT_TRUE(paths::ensurePrivateDirectory(folder));
    EXPECT_EQ(mode(folder), 0700u);
}

TEST_F(PathsTest, EnsurePrivateDirectoryCreatesMissingParentsPrivately) {
    auto folder = dir / "share" / "Talvora";
    auto status = paths::ensurePrivateDirectory(folder);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(dir / "share"), 0700u);
}

TEST_F(PathsTest, EnsurePrivateDirectoryTightensAnOpenFolder) {
    for (unsigned open : {0755u, 0777u, 0750u, 0701u}) {
        SCOPED_TRACE(open);
        auto folder = dir / ("open-" + std::to_string(open));
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), open), 0);
        ASSERT_TRUE(paths::ensurePrivateDirectory(folder));
        EXPECT_EQ(mode(folder), 0700u);
    }
}

// A folder every user shares (as /tmp is) is refused and left open: closing it would lock the others out.
TEST_F(PathsTest, EnsurePrivateDirectoryLeavesASharedFolderAlone) {
    auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    auto status = paths::ensurePrivateDirectory(shared);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find(shared.string()), std::string::npos) << status.error();
    EXPECT_EQ(mode(shared), 01777u);
}

TEST_F(PathsTest, EnsurePrivateDirectoryRefusesWhatIsNotAPlainFolder) {
    auto target = dir / "target";
    std::filesystem::create_directory(target);
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    auto link = dir / "link";
    std::filesystem::create_directory_symlink(target, link);
    auto status = paths::ensurePrivateDirectory(link);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find(link.string()), std::string::npos) << status.error();
    EXPECT_EQ(mode(target), 0755u); // the link's target is left alone

    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_FALSE(paths::ensurePrivateDirectory(dir / "dangling"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

    writeFile(dir / "file", "x");
    EXPECT_FALSE(paths::ensurePrivateDirectory(dir / "file"));
}

TEST_F(PathsTest, EnsurePrivateDirectoryRefusesAFolderOfAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    auto folder = dir / "foreign";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto status = paths::ensurePrivateDirectory(folder);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("another user"), std::string::npos) << status.error();
    EXPECT_EQ(mode(folder), 0755u);
}

// Another user who may rename entries in a folder above ours could swap our folder for theirs after it was
// checked: such a folder is refused, whether it is on the path as written or reached through a link. The
// runtime folder of another user (a session entered with the environment kept) is one of them.
TEST_F(PathsTest, AFolderBelowOneAnotherUserMayRenameInIsRefused) {
    const bool root = getuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot;
        // Prepares `above` (a folder above the private one) and returns the private folder to ask for.
        std::function<std::filesystem::path(const std::filesystem::path& base)> prepare;
        const char* refusal; // empty: accepted
    };
    const auto folderAbove = [](const std::filesystem::path& base, unsigned mode) {
        auto above = base / "above";
        std::filesystem::create_directories(above);
        EXPECT_EQ(::chmod(above.c_str(), mode), 0);
        return above;
    };
    const std::vector<Case> cases{
        {"only this user may change it", false,
         [&](const auto& base) { return folderAbove(base, 0755) / "app"; }, ""},
        {"shared with the sticky bit, as /tmp", false,
         [&](const auto& base) { return folderAbove(base, 01777) / "app"; }, ""},
        {"open to all without the sticky bit", false,
         [&](const auto& base) { return folderAbove(base, 0777) / "app"; }, "lets other users rename"},
        {"two levels above, open to all", false,
         [&](const auto& base) { return folderAbove(base, 0777) / "deeper" / "app"; },
         "lets other users rename"},
        {"reached through a link", false,
         [&](const auto& base) {
             auto above = folderAbove(base, 0777);
             std::filesystem::create_directory_symlink(above, base / "link");
             return base / "link" / "app";
         },
         "lets other users rename"},
        {"another user's runtime folder", true,
         [&](const auto& base) {
             auto above = folderAbove(base, 0700);
             EXPECT_EQ(::chown(above.c_str(), 65534, 65534), 0);
             return above / "app";
         },
         "belongs to another user"},
        {"writable by another group", true,
         [&](const auto& base) {
             auto above = folderAbove(base, 0770);
             EXPECT_EQ(::chown(above.c_str(), 0, 65534), 0);
             return above / "app";
         },
         "lets other users rename"},
        {"a link of another user's on the way", true,
         [&](const auto& base) {
             auto above = folderAbove(base, 0755);
             std::filesystem::create_directory_symlink(above, base / "link");
             EXPECT_EQ(::lchown((base / "link").c_str(), 65534, 65534), 0);
             return base / "link" / "app";
         },
         "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue; // handing a folder to another user needs the superuser
        TempDir base;
        const auto folder = c.prepare(base.path());
        auto status = paths::ensurePrivateDirectory(folder);
        if (std::string(c.refusal).empty()) {
            EXPECT_TRUE(status) << status.error();
            continue;
        }
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().find(c.refusal), std::string::npos) << status.error();
        EXPECT_FALSE(paths::openPrivateDirectory(folder));
    }
}

// The temporary folder is the first candidate that is, or can be made, this user's alone: another user's
// folder or a link in its place is passed over, and with nothing left the answer says why each was refused.
TEST_F(PathsTest, TheFirstFolderThatCanBeMadePrivateIsChosen) {
    auto theirs = dir / "theirs";
    std::filesystem::create_directory(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    const bool root = getuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    }
    auto link = dir / "link";
    std::filesystem::create_directory_symlink(theirs, link);
    auto own = dir / "home" / ".cache" / "app";

    auto chosen = paths::firstPrivateDirectory({link, root ? theirs : link, {}, own});
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, own);
    EXPECT_EQ(mode(own), 0700u);
    EXPECT_EQ(mode(theirs), 0777u) << "another user's folder is left as it is";

    auto none = paths::firstPrivateDirectory({link, root ? theirs : link});
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find(link.string() + " is not a folder"), std::string::npos) << none.error();
    if (root) {
        EXPECT_NE(none.error().find(theirs.string() + " belongs to another user"), std::string::npos)
            << none.error();
    }
    EXPECT_FALSE(paths::firstPrivateDirectory({}));
}

} // namespace
} // namespace talvora
