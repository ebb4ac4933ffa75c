#include "services/UpdateArchive.h"
#include "services/UpdateInstallError.h"
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace talvora {
namespace {

using testing::TarBuilder;
using testing::TempDir;

struct UpdateArchiveTest : ::testing::Test {
    TempDir temp;
    std::filesystem::path archive = temp / "update.tar.gz";
    std::filesystem::path outside = temp / "outside";
    std::filesystem::path destination = outside / "unpack";

    UpdateArchiveTest() { std::filesystem::create_directories(destination); }

    // Everything in `outside` besides the destination: an escape would leave something here.
    std::vector<std::string> strayEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outside))
            if (entry.path() != destination) names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(UpdateArchiveTest, UnpacksWhatTheSystemTarPacksWithModesLinksAndLongNames) {
    auto source = temp / "src" / "Talvora";
    testing::makeAppFolder(source, "com.talvora.test", "2.0.0", temp / "launches");
    std::string longName(150, 'n');
    std::filesystem::create_directories(source / "deep" / longName);
    testing::writeFile(source / "deep" / longName / "file", "long");
    std::filesystem::create_symlink("lib/data.txt", source / "data-link");
    std::filesystem::create_symlink("../Info.json", source / "lib" / "manifest-link");
    testing::packWithTar(source, archive);

    auto unpacked = UpdateArchive::unpack(archive, destination);
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    ASSERT_TRUE(unpacked->appFolder);
    EXPECT_EQ(*unpacked->appFolder, destination / "Talvora");
    auto app = destination / "Talvora";
    EXPECT_EQ(testing::readFile(app / "lib" / "data.txt"), "resources of 2.0.0\n");
    EXPECT_EQ(testing::readFile(app / "deep" / longName / "file"), "long");
    EXPECT_EQ(std::filesystem::read_symlink(app / "data-link"), "lib/data.txt");
    EXPECT_EQ(testing::readFile(app / "lib" / "manifest-link"), testing::readFile(app / "Info.json"));
    struct stat info {};
    ASSERT_EQ(::stat((app / "talvora").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((app / "Info.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(UpdateArchiveTest, RefusesEveryEntryThatLandsOrPointsOutsideAndWritesNothingThere) {
    struct Case {
        const char* what;
        TarBuilder archive;
    };
    std::vector<Case> cases = {
        {"absolute name", TarBuilder().folder("App/").file((outside / "planted").string(), "x")},
        {"parent step", TarBuilder().folder("App/").file("../planted", "x")},
        {"parent step inside a name", TarBuilder().folder("App/").file("App/../../planted", "x")},
        {"link to an absolute path", TarBuilder().folder("App/").link("App/etc", "/etc")},
        {"link climbing out", TarBuilder().folder("App/").link("App/up", "../../planted")},
        {"long link target climbing out",
         TarBuilder().folder("App/").link("App/up", std::string(60, 'a') + "/../../" + std::string(60, 'b') +
                                                        "/../../..")},
        // Each link stays inside on its own; together they lead to the parent.
        {"chain of links", TarBuilder().folder("App/").link("App/here", ".").link("App/out", "here/../..")},
        {"file written through a link",
         TarBuilder().folder("App/").link("App/sub", ".").file("App/sub/planted", "x")},
        {"hard link", TarBuilder().folder("App/").entry("App/hard", '1', {}, "/etc/passwd")},
        {"device", TarBuilder().folder("App/").entry("App/dev", '3')},
        {"pipe", TarBuilder().folder("App/").entry("App/fifo", '6')},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(destination);
        std::filesystem::create_directories(destination);
        c.archive.writeGzip(archive);
        auto unpacked = UpdateArchive::unpack(archive, destination);
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error().domain, "UpdateManager");
        EXPECT_EQ(unpacked.error().code, 3);
        EXPECT_EQ(unpacked.error().message, "The update archive holds an entry outside its folder");
        EXPECT_TRUE(strayEntries().empty());
        EXPECT_FALSE(std::filesystem::exists(temp / "planted"));
    }
}

TEST_F(UpdateArchiveTest, DamagedArchivesAreReportedAsUnreadable) {
    std::string good = TarBuilder().folder("App/").file("App/Info.json", std::string(3000, 'x')).bytes();
    std::string badChecksum = good;
    badChecksum[0] = 'B';
    std::string compressedGood;
    {
        auto path = temp / "good.gz";
        testing::writeGzip(path, good);
        compressedGood = testing::readFile(path);
    }
    struct Case {
        const char* what;
        std::string fileBytes;
    };
    std::vector<Case> cases = {
        {"not compressed at all", good},
        {"plain text", "hello, this is not an archive"},
        {"compressed stream cut short", compressedGood.substr(0, compressedGood.size() / 2)},
    };
    {
        auto path = temp / "x.gz";
        testing::writeGzip(path, badChecksum);
        cases.push_back({"header checksum wrong", testing::readFile(path)});
        testing::writeGzip(path, good.substr(0, 512 + 1000));
        cases.push_back({"entry data cut short", testing::readFile(path)});
        testing::writeGzip(path, TarBuilder().folder("App/").file("App/a", "1").file("App/a", "2").bytes());
        cases.push_back({"the same file twice", testing::readFile(path)});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(destination);
        std::filesystem::create_directories(destination);
        testing::writeFile(archive, c.fileBytes);
        auto unpacked = UpdateArchive::unpack(archive, destination);
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error().code, 2);
        EXPECT_EQ(unpacked.error().message, "The downloaded update is damaged");
    }
}

TEST_F(UpdateArchiveTest, TheApplicationFolderIsTheFirstTopLevelFolder) {
    TarBuilder()
        .file("README", "x")
        .folder("First/")
        .file("First/Info.json", "{}")
        .folder("Second/")
        .writeGzip(archive);
    auto unpacked = UpdateArchive::unpack(archive, destination);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->appFolder, destination / "First");

    std::filesystem::remove_all(destination);
    std::filesystem::create_directories(destination);
    // A folder implied by a nested name counts as well; a top level with files only has none.
    TarBuilder().file("Implied/Info.json", "{}").writeGzip(archive);
    unpacked = UpdateArchive::unpack(archive, destination);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->appFolder, destination / "Implied");

    std::filesystem::remove_all(destination);
    std::filesystem::create_directories(destination);
    TarBuilder().file("Info.json", "{}").link("Linked", ".").writeGzip(archive);
    unpacked = UpdateArchive::unpack(archive, destination);
    ASSERT_TRUE(unpacked);
    EXPECT_FALSE(unpacked->appFolder);
}

TEST_F(UpdateArchiveTest, AFailedWriteIsAnUnpackError) {
    TarBuilder().folder("App/").file("App/file", std::string(4096, 'x')).writeGzip(archive);
    testing::FileSizeLimit limit(1024); // like a disk that fills up
    auto unpacked = UpdateArchive::unpack(archive, destination);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().code, 1);
    EXPECT_EQ(unpacked.error().message.rfind("Could not unpack the update: ", 0), 0u)
        << unpacked.error().message;
}

} // namespace
} // namespace talvora
