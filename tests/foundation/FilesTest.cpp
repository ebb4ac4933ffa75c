#include "foundation/Files.h"
#include "foundation/Paths.h"

#include "support/SmallFileSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace talvora {
namespace {

using testing::folderEntries;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

unsigned permissions(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class FilesTest : public ::testing::Test {
protected:
    // A known umask, so the modes of new files are predictable.
    void SetUp() override { savedUmask_ = ::umask(022); }
    void TearDown() override { ::umask(savedUmask_); }

    TempDir dir;
    std::filesystem::path file = dir / "data.json";

private:
    mode_t savedUmask_ = 022;
};

TEST_F(FilesTest, WriteAtomicallyCreatesAPrivateFileAndLeavesNoTemporaryFile) {
    auto status = files::writeAtomically(file, "first");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(readFile(file), "first");
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"data.json"});

    ASSERT_TRUE(files::writeAtomically(dir / "shared.txt", "x", 0644));
    EXPECT_EQ(permissions(dir / "shared.txt"), 0644u);
}

TEST_F(FilesTest, TemporaryFilesOfWritersThatAreGoneAreRemovedAndNothingElse) {
    const std::string gone = std::to_string(testing::endedProcessId());
    writeFile(dir / ("data.json.tmp-" + gone + "-3"), "an interrupted write");
    writeFile(dir / ("data.json.tmp-" + gone + "-x"), "not our kind of name");
    writeFile(dir / "data.json.tmp-1-0", "the writer still runs");
    writeFile(dir / ("data.json.tmp-" + std::to_string(::getpid()) + "-9"), "this process writes it now");
    writeFile(dir / ("other.json.tmp-" + gone + "-1"), "another file's");
    std::filesystem::create_directory(dir / ("data.json.tmp-" + gone + "-4"));

    EXPECT_EQ(files::removeStaleTemporaries(file), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / ("data.json.tmp-" + gone + "-3")));
    EXPECT_EQ(folderEntries(dir.path()).size(), 5u);

    // The first write of a file in a process clears its own leftovers as well.
    ASSERT_TRUE(files::writeAtomically(dir / "other.json", "new"));
    EXPECT_FALSE(std::filesystem::exists(dir / ("other.json.tmp-" + gone + "-1")));
    EXPECT_EQ(readFile(dir / "other.json"), "new");
}

// A copy is whole or absent: a source that cannot be read, a folder that is not there or a disk that
// fills up leaves neither a part of it nor its temporary file.
TEST_F(FilesTest, CopyAtomicallyLeavesAWholePrivateCopyOrNothing) {
    const std::string recording = std::string(44, 'h') + std::string(200'000, '\x7f');
    writeFile(dir / "take.wav", recording);
    ASSERT_EQ(::chmod((dir / "take.wav").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "audio");
    auto copied = files::copyAtomically(dir / "take.wav", dir / "audio" / "copy.wav");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(readFile(dir / "audio" / "copy.wav"), recording);
    EXPECT_EQ(permissions(dir / "audio" / "copy.wav"), 0600u);
    EXPECT_EQ(readFile(dir / "take.wav"), recording);

    EXPECT_FALSE(files::copyAtomically(dir / "missing.wav", dir / "audio" / "none.wav"));
    EXPECT_FALSE(files::copyAtomically(dir / "take.wav", dir / "gone" / "none.wav"));
    EXPECT_EQ(folderEntries(dir / "audio"), std::vector<std::string>{"copy.wav"});

    testing::SmallFileSystem disk(dir / "small", 64 * 1024);
    if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
    auto full = files::copyAtomically(dir / "take.wav", dir / "small" / "copy.wav");
    ASSERT_FALSE(full);
    EXPECT_NE(full.error().find("No space left on device"), std::string::npos) << full.error();
    EXPECT_EQ(folderEntries(dir / "small"), std::vector<std::string>{});
}

// Between held folders the copy reads and writes the folders that were checked, whatever their paths name
// by then, and takes only a regular file of this user's: a link, a pipe (which would block the reader)
// or a name that leads out of the folder is refused, and nothing is left in the destination.
TEST_F(FilesTest, CopyBetweenHeldFoldersUsesTheFoldersThatWereChecked) {
    const std::string recording = "RIFF" + std::string(5000, 'u');
    const std::string theirs = "RIFF" + std::string(300, 't');
    auto from = paths::openPrivateDirectory(dir / "recordings");
    auto to = paths::openPrivateDirectory(dir / "audio");
    ASSERT_TRUE(from && to);
    writeFile(dir / "recordings" / "take.wav", recording);
    // Both folders renamed away and others put in their places, with a file of the same name.
    std::filesystem::rename(dir / "recordings", dir / "recordings-moved");
    std::filesystem::rename(dir / "audio", dir / "audio-moved");
    std::filesystem::create_directory(dir / "recordings");
    std::filesystem::create_directory(dir / "audio");
    writeFile(dir / "recordings" / "take.wav", theirs);
    auto copied = files::copyAtomically(**from, "take.wav", **to, "kept.wav");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(readFile(dir / "audio-moved" / "kept.wav"), recording);
    EXPECT_EQ(permissions(dir / "audio-moved" / "kept.wav"), 0600u);
    EXPECT_EQ(folderEntries(dir / "audio"), std::vector<std::string>{});

    writeFile(dir / "elsewhere.wav", theirs);
    std::filesystem::create_symlink(dir / "elsewhere.wav", dir / "recordings-moved" / "link.wav");
    ASSERT_EQ(::mkfifo((dir / "recordings-moved" / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "recordings-moved" / "folder.wav");
    const struct {
        const char* name;
        const char* refusal;
    } refused[] = {
        {"link.wav", "is a link"},
        {"pipe.wav", "is not a regular file"},
        {"folder.wav", "is not a regular file"},
        {"missing.wav", "cannot open"},
        {"../elsewhere.wav", "not a file name"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        auto copy = files::copyAtomically(**from, c.name, **to, "other.wav");
        ASSERT_FALSE(copy);
        EXPECT_NE(copy.error().find(c.refusal), std::string::npos) << copy.error();
    }
    EXPECT_FALSE(files::copyAtomically(**from, "take.wav", **to, "../escaped.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped.wav"));
    EXPECT_EQ(folderEntries(dir / "audio-moved"), std::vector<std::string>{"kept.wav"});

    if (::geteuid() != 0) return; // handing a file to another user needs the superuser
    writeFile(dir / "recordings-moved" / "given.wav", theirs);
    ASSERT_EQ(::chown((dir / "recordings-moved" / "given.wav").c_str(), 65534, 65534), 0);
    auto given = files::copyAtomically(**from, "given.wav", **to, "other.wav");
    ASSERT_FALSE(given);
    EXPECT_NE(given.error().find("belongs to another user"), std::string::npos) << given.error();
    EXPECT_EQ(folderEntries(dir / "audio-moved"), std::vector<std::string>{"kept.wav"});
}

TEST_F(FilesTest, OutOfSpaceIsToldOfTheFileSystemThatHoldsThePath) {
    testing::SmallFileSystem disk(dir / "small", 2 * 1024 * 1024);
    if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
    EXPECT_FALSE(files::isOutOfSpace(dir / "small" / "defaults.json"));
    disk.fill();
    // A file or folder that does not exist yet is judged by the folder that would hold it.
    EXPECT_TRUE(files::isOutOfSpace(dir / "small" / "not" / "yet" / "defaults.json"));
    EXPECT_FALSE(files::isOutOfSpace(dir / "beside.json"));
    disk.makeRoom();
    EXPECT_FALSE(files::isOutOfSpace(dir / "small"));
}

TEST_F(FilesTest, WriteAtomicallyReplacesTheWholeContent) {
    const std::vector<std::string> contents = {std::string(100'000, 'L'), "short", "",
                                               std::string("\0\1\2", 3)};
    for (const auto& text : contents) {
        ASSERT_TRUE(files::writeAtomically(file, text));
        EXPECT_EQ(readFile(file), text);
    }
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"data.json"});
}

TEST_F(FilesTest, WriteAtomicallyKeepsTheModeOfAFileItReplaces) {
    writeFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(files::writeAtomically(file, "new"));
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(permissions(file), 0640u);
}

TEST_F(FilesTest, WriteAtomicallyReportsAMissingFolderAndLeavesNothingBehind) {
    auto status = files::writeAtomically(dir / "missing" / "file.json", "x");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("missing"), std::string::npos) << status.error();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(FilesTest, WriteAtomicallyFailsWithoutHarmWhenTheTargetIsAFolder) {
    std::filesystem::create_directory(file);
    EXPECT_FALSE(files::writeAtomically(file, "x"));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"data.json"});
}

TEST_F(FilesTest, ConcurrentWritersOfOneFileNeverMixTheirContents) {
    constexpr int kThreads = 6;
    constexpr int kWrites = 40;
    std::set<std::string> written;
    for (int t = 0; t < kThreads; ++t)
        written.insert(std::string(50'000 + t * 7'000, static_cast<char>('a' + t)));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string text(50'000 + t * 7'000, static_cast<char>('a' + t));
            for (int i = 0; i < kWrites; ++i)
                if (!files::writeAtomically(file, text)) ++failures;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(written.count(readFile(file)), 1u);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"data.json"});
}

TEST_F(FilesTest, ReadReturnsTheExactBytes) {
    std::string binary;
    for (int i = 0; i < 200'000; ++i) binary += static_cast<char>(i % 256);
    writeFile(file, binary);
    auto read = files::read(file);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, binary);

    writeFile(dir / "empty", "");
    EXPECT_EQ(files::read(dir / "empty").valueOr("not empty"), "");
}

TEST_F(FilesTest, ReadRejectsMissingFoldersAndOverLargeFiles) {
    auto missing = files::read(dir / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.json"), std::string::npos);

    EXPECT_FALSE(files::read(dir.path()));

    writeFile(file, std::string(1000, 'x'));
    EXPECT_TRUE(files::read(file, 1000));
    auto large = files::read(file, 999);
    ASSERT_FALSE(large);
    EXPECT_NE(large.error().find("too large"), std::string::npos) << large.error();
    EXPECT_FALSE(files::read(file, 0));
}

TEST_F(FilesTest, MoveAsideRenamesWithAStampAndKeepsTheContent) {
    writeFile(file, "damaged");
    auto moved = files::moveAside(file);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(moved->parent_path(), dir.path());
    EXPECT_TRUE(
        std::regex_match(moved->filename().string(), std::regex(R"(data\.json\.damaged-20\d{6}-\d{6})")))
        << *moved;
    EXPECT_EQ(readFile(*moved), "damaged");
}

TEST_F(FilesTest, MoveAsideNeverOverwritesAnEarlierCopy) {
    std::set<std::filesystem::path> copies;
    for (int i = 0; i < 5; ++i) {
        writeFile(file, "version " + std::to_string(i));
        auto moved = files::moveAside(file);
        ASSERT_TRUE(moved) << moved.error();
        copies.insert(*moved);
    }
    ASSERT_EQ(copies.size(), 5u);
    std::set<std::string> contents;
    for (const auto& copy : copies) contents.insert(readFile(copy));
    EXPECT_EQ(contents,
              (std::set<std::string>{"version 0", "version 1", "version 2", "version 3", "version 4"}));
}

TEST_F(FilesTest, CopyAsideKeepsTheFileAndNeverOverwritesAnEarlierCopy) {
    writeFile(file, "damaged");
    std::set<std::filesystem::path> copies;
    for (int i = 0; i < 3; ++i) {
        auto copy = files::copyAside(file, "copy " + std::to_string(i));
        ASSERT_TRUE(copy) << copy.error();
        EXPECT_TRUE(std::regex_match(copy->filename().string(),
                                     std::regex(R"(data\.json\.damaged-20\d{6}-\d{6}(-\d+)?)")))
            << *copy;
        EXPECT_EQ(readFile(*copy), "copy " + std::to_string(i));
        copies.insert(*copy);
    }
    EXPECT_EQ(copies.size(), 3u);
    EXPECT_EQ(readFile(file), "damaged");
    EXPECT_FALSE(files::copyAside(dir.path() / "no folder" / "data.json", "x"));
}

TEST_F(FilesTest, MoveAsideOfAMissingFileFails) {
    EXPECT_FALSE(files::moveAside(file));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace talvora
