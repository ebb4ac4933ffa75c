#include "services/UpdateReplaceScript.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace talvora {
namespace {

using testing::TempDir;
using testing::TestSigningKey;

// The replace script run for real by bash, on application folders in a temporary folder whose names
// hold the characters a shell would otherwise act on.
struct UpdateReplaceScriptTest : ::testing::Test {
    TempDir temp;
    TestSigningKey publisher;
    std::filesystem::path root = temp / "a b $HOME `id` \"q\" 'p' ; x\nline";
    std::filesystem::path installed = root / "Talvora $(touch pwned)";
    std::filesystem::path staging = root / "talvora-staged- ;rm -rf";
    std::filesystem::path launches = root / "launches.log";
    std::filesystem::path log = root / "state dir" / "updater.log";
    UpdateReplaceScript::Parameters parameters;

    UpdateReplaceScriptTest() {
        std::filesystem::create_directories(staging);
        std::filesystem::create_directories(log.parent_path());
        testing::makeAppFolder(installed, "com.talvora.test", "1.0.0", launches);
        parameters.processId = deadProcess();
        parameters.installedFolder = installed;
        parameters.archive = staging / "update.tar.gz";
        parameters.stagingFolder = staging;
        parameters.backupFolder = root / ".Talvora $(touch pwned).previous-1";
        parameters.expectedVersion = "2.0.0";
        parameters.logFile = log;
        parameters.previousVersion = "1.0.0";
        parameters.signature = staging / "update.tar.gz.sig";
        parameters.verifier = TALVORA_TEST_UPDATE_VERIFIER;
        parameters.program = "talvora";
    }

    static long deadProcess() {
        pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }

    // The release: version 2.0.0 packed and signed; the new program exits with `exitStatus`.
    void release(const std::string& version = "2.0.0", int exitStatus = 0) {
        auto source = root / "build" / "Talvora";
        std::filesystem::remove_all(source);
        testing::makeAppFolder(source, "com.talvora.test", version, launches, exitStatus);
        testing::packWithTar(source, parameters.archive);
        publisher.sign(parameters.archive, parameters.signature);
    }

    int run() {
        auto command = UpdateReplaceScript::commandLine(parameters);
        const std::string key = publisher.publicKey();
        std::vector<char*> argv;
        for (auto& argument : command) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The program trusts the test's key (given to the child alone).
        auto environment = testing::environmentWith("TALVORA_TEST_UPDATE_KEY=" + key);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            ::chdir(root.c_str()); // where "$(touch pwned)" would land if a name were ever run
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::string text = testing::readFile(log), line;
        for (char c : text) {
            if (c == '\n')
                lines.push_back(std::exchange(line, {}));
            else
                line += c;
        }
        return lines;
    }
    std::string installedVersion() const {
        auto text = testing::readFile(installed / "Info.json");
        return text.find("\"2.0.0\"") != std::string::npos   ? "2.0.0"
               : text.find("\"1.0.0\"") != std::string::npos ? "1.0.0"
                                                             : "?";
    }
    // Folders the script may leave beside the installed one.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            auto name = entry.path().filename().string();
            if (name.rfind(".Talvora", 0) == 0) names.push_back(name);
        }
        return names;
    }
    // The log's last line, which may itself hold a path with a line break.
    bool logEndsWith(const std::string& line) const {
        std::string text = testing::readFile(log);
        std::string tail = "\n" + line + "\n";
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
    void expectNothingRunFromNames() const {
        EXPECT_FALSE(std::filesystem::exists(root / "pwned"));
        EXPECT_FALSE(std::filesystem::exists(temp / "pwned"));
    }
};

TEST_F(UpdateReplaceScriptTest, InstallsTheVerifiedCopyRelaunchesItAndCleansUp) {
    release();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(installedVersion(), "2.0.0");
    EXPECT_EQ(testing::readFile(installed / "lib" / "data.txt"), "resources of 2.0.0\n");
    EXPECT_EQ(testing::readFile(launches), "launched 2.0.0\n");
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_TRUE(leftovers().empty());
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u) << testing::readFile(log);
    EXPECT_TRUE(lines[0].size() == 52 && lines[0][10] == 'T' && lines[0][19] == 'Z') << lines[0];
    EXPECT_EQ(lines[0].substr(20), " updater started: expected 2.0.0");
    EXPECT_EQ(lines[1], "install verified; relaunching 2.0.0");
    expectNothingRunFromNames();
}

TEST_F(UpdateReplaceScriptTest, ACopyThatFailsTheChecksIsNeverInstalled) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    std::vector<Case> cases = {
        {"archive changed after it was signed",
         [&] { testing::writeFile(parameters.archive, testing::readFile(parameters.archive) + "x"); }},
        {"signed by someone else", [&] { TestSigningKey().sign(parameters.archive, parameters.signature); }},
        {"another version inside", [&] { release("2.0.1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        release();
        c.spoil();
        std::filesystem::remove(log);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(installedVersion(), "1.0.0");
        EXPECT_FALSE(
            std::filesystem::exists(launches)); // nothing relaunched: the old copy never quit for real
        EXPECT_TRUE(std::filesystem::exists(parameters.archive));
        EXPECT_TRUE(leftovers().empty());
        EXPECT_TRUE(logEndsWith(
            "install failed; the installed app was not changed; leaving staged files at " + staging.string()))
            << testing::readFile(log);
    }
    expectNothingRunFromNames();
}

TEST_F(UpdateReplaceScriptTest, ANewCopyThatCannotStartIsRolledBackAndThePreviousOneRelaunched) {
    release("2.0.0", /*exitStatus=*/3);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(installedVersion(), "1.0.0");
    EXPECT_EQ(testing::readFile(installed / "lib" / "data.txt"), "resources of 1.0.0\n");
    EXPECT_EQ(testing::readFile(launches), "launched 2.0.0\nlaunched 1.0.0\n");
    EXPECT_TRUE(std::filesystem::exists(staging)); // kept, with the archive, for a look afterwards
    EXPECT_TRUE(leftovers().empty());
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u) << testing::readFile(log);
    EXPECT_EQ(lines[1], "install verified; relaunching 2.0.0");
    EXPECT_EQ(lines[2], "relaunch failed; restoring previous app");
    EXPECT_EQ(lines[3], "rollback verified; relaunched 1.0.0");
    expectNothingRunFromNames();
}

TEST_F(UpdateReplaceScriptTest, AFailedRollbackKeepsEveryRecoveryFileAndSaysSo) {
    release("2.0.0", /*exitStatus=*/3);
    parameters.previousVersion = "0.9.0"; // the restored copy does not check out as the previous version
    EXPECT_EQ(run(), 2);
    EXPECT_TRUE(std::filesystem::exists(staging / "update.tar.gz"));
    // Nothing was deleted: the previous folder is back in place, the failed new one kept aside.
    EXPECT_EQ(installedVersion(), "1.0.0");
    EXPECT_FALSE(std::filesystem::exists(parameters.backupFolder)) << "moved back by the rollback";
    ASSERT_EQ(leftovers().size(), 1u);
    const auto failed = root / leftovers()[0] / "failed";
    EXPECT_TRUE(std::filesystem::exists(failed / "Info.json"));
    // The line names where each copy really is, not where the rollback found it.
    EXPECT_TRUE(logEndsWith("CRITICAL: rollback failed; previous version at " + installed.string() +
                            "; new version at " + failed.string() + "; staged files at " + staging.string()))
        << testing::readFile(log);
    expectNothingRunFromNames();
}

TEST_F(UpdateReplaceScriptTest, AMissingBackupPlaceLeavesTheInstalledAppUntouched) {
    release();
    parameters.backupFolder = root / "no such folder" / "backup";
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(installedVersion(), "1.0.0");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(logEndsWith("backup failed; leaving staged files at " + staging.string()))
        << testing::readFile(log);
}

} // namespace
} // namespace talvora
