#include "services/UpdateInstaller.h"
#include "services/UpdateSignature.h"

#include "foundation/ManualScheduler.h"
#include "support/LocalHttpServer.h"
#include "support/TestPaths.h"
#include "support/TestSupport.h"
#include "support/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace talvora {
namespace {

using testing::HttpTestRequest;
using testing::HttpTestResponse;
using testing::LocalHttpServer;
using testing::TarBuilder;
using testing::TempDir;
using testing::TestSigningKey;
using Phase = UpdateStatus::Phase;

// The installer against a local https server, with the application folder, temporary folder and log
// in a temporary folder; the replace script is recorded instead of started.
// The test server's TLS writes to a connection the client dropped (a cancelled download) would otherwise
// end the test process; held until the server has gone.
struct IgnoringBrokenPipes {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~IgnoringBrokenPipes() { std::signal(SIGPIPE, previous); }
};

struct UpdateInstallerTest : ::testing::Test {
    IgnoringBrokenPipes ignoringBrokenPipes;
    TempDir temp;
    TestSigningKey publisher;
    ManualScheduler main;
    std::filesystem::path tmp = temp / "tmp";
    std::filesystem::path installed = temp / "apps" / "Talvora";
    std::string archiveBytes, signatureBytes;
    std::function<HttpTestResponse(const HttpTestRequest&)> serve = [this](const HttpTestRequest& request) {
        if (request.target == "/update.tar.gz") return HttpTestResponse{200, {}, archiveBytes, std::nullopt};
        if (request.target == "/update.tar.gz.sig")
            return HttpTestResponse{200, {}, signatureBytes, std::nullopt};
        return HttpTestResponse{404, {}, "not here", std::nullopt};
    };
    LocalHttpServer server{[this](const HttpTestRequest& request) { return serve(request); }, "127.0.0.1",
                           LocalHttpServer::Scheme::https};
    std::vector<std::vector<std::string>> scripts;
    Result<void, Error> scriptStart = {};
    int quits = 0;
    std::vector<UpdateStatus> phases;
    std::vector<std::optional<double>> progress;
    UpdateInstaller::Environment env;
    std::unique_ptr<UpdateInstaller> installer;
    std::vector<Connection> connections;

    UpdateInstallerTest() {
        std::filesystem::create_directories(tmp);
        testing::makeAppFolder(installed, "com.talvora.test", "1.0.0", temp / "launches");
        env.temporaryDirectory = tmp;
        env.logFile = temp / "state" / "Talvora" / "updater.log";
        env.installedFolder = installed;
        env.program = installed / "talvora";
        env.identifier = "com.talvora.test";
        env.runningVersion = "1.0.0";
        env.publicKeys = {publisher.publicKey()};
        env.processId = 4242;
        env.startScript = [this](const std::vector<std::string>& commandLine) {
            scripts.push_back(commandLine);
            return scriptStart;
        };
        env.quit = [this] { ++quits; };
        env.extraTrustedCertificateFile = server.certificateFile();
        makeRelease("2.0.0");
    }

    void makeRelease(const std::string& version, const std::string& identifier = "com.talvora.test") {
        auto source = temp / "build" / "Talvora";
        std::filesystem::remove_all(source);
        testing::makeAppFolder(source, identifier, version, temp / "launches");
        // A megabyte that does not compress, so the archive has some size to download.
        std::string payload(1 << 20, '\0');
        std::uint32_t state = 12345;
        for (auto& byte : payload) byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        testing::writeFile(source / "payload.bin", payload);
        auto archive = temp / "build.tar.gz";
        testing::packWithTar(source, archive);
        sign(archive);
    }
    void sign(const std::filesystem::path& archive, const TestSigningKey* key = nullptr) {
        (key ? *key : publisher).sign(archive, temp / "build.sig");
        archiveBytes = testing::readFile(archive);
        signatureBytes = testing::readFile(temp / "build.sig");
    }

    UpdateInstaller& make() {
        installer = std::make_unique<UpdateInstaller>(main, env);
        connections.push_back(
            installer->status.observe([this](const UpdateStatus& s) { phases.push_back(s); }));
        connections.push_back(installer->downloadProgress.observe(
            [this](const std::optional<double>& p) { progress.push_back(p); }));
        return *installer;
    }
    UpdateReleaseInfo release(std::int64_t size = -1) const {
        return {"v2.0.0", server.baseUrl() + "/update.tar.gz",
                size < 0 ? static_cast<std::int64_t>(archiveBytes.size()) : size, "Talvora-2.0.0.tar.gz",
                server.baseUrl() + "/update.tar.gz.sig"};
    }
    // Hands work from the installer's threads to the main thread until `done` holds.
    void runUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) main.waitForPosted(0.1);
        ASSERT_TRUE(done());
    }
    void runToEnd() {
        runUntil([this] {
            auto phase = installer->status().phase;
            return phase == Phase::error || phase == Phase::readyToRelaunch;
        });
    }
    std::vector<std::string> temporaryEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::string errorText() const { return installer->status().message; }
};

TEST_F(UpdateInstallerTest, DownloadsVerifiesStagesAndHandsOverToTheReplaceScript) {
    auto& updater = make();
    updater.downloadAndInstall(release());
    EXPECT_EQ(updater.status().phase, Phase::downloading);
    runToEnd();
    ASSERT_EQ(updater.status().phase, Phase::readyToRelaunch) << errorText();
    std::vector<Phase> seen;
    for (const auto& s : phases) seen.push_back(s.phase);
    EXPECT_EQ(seen, (std::vector<Phase>{Phase::downloading, Phase::installing, Phase::readyToRelaunch}));
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress[progress.size() - 2], 1.0);
    EXPECT_EQ(progress.back(), std::nullopt);

    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(quits, 1);
    const auto& line = scripts[0];
    ASSERT_EQ(line.size(), 15u);
    EXPECT_EQ(line[0], "/bin/bash");
    EXPECT_EQ(line[1], "-c");
    EXPECT_EQ(line[3], "--");
    EXPECT_EQ(line[4], "4242");
    EXPECT_EQ(line[5], installed.string());
    std::filesystem::path staging = line[7];
    EXPECT_EQ(staging.parent_path(), tmp);
    EXPECT_EQ(staging.filename().string().rfind("talvora-staged-", 0), 0u);
    EXPECT_EQ(std::filesystem::path(line[6]), staging / "update.tar.gz");
    EXPECT_EQ(testing::readFile(line[6]), archiveBytes);
    EXPECT_EQ(testing::readFile(line[12]), signatureBytes);
    EXPECT_TRUE(std::filesystem::exists(staging / "payload" / "Talvora" / "Info.json"));
    // The previous folder waits beside the installed one, under a name no archive entry can take.
    std::filesystem::path backup = line[8];
    EXPECT_EQ(backup.parent_path(), installed.parent_path());
    EXPECT_EQ(backup.filename().string().rfind(".Talvora.previous-", 0), 0u);
    EXPECT_EQ(line[9], "2.0.0");
    EXPECT_EQ(line[10], env.logFile.string());
    EXPECT_TRUE(std::filesystem::is_directory(env.logFile.parent_path()));
    EXPECT_EQ(line[11], "1.0.0");
    EXPECT_EQ(line[13], env.program.string());
    EXPECT_EQ(line[14], "talvora");
    // Only the staging folder, for the script, is left.
    EXPECT_EQ(temporaryEntries(), (std::vector<std::string>{staging.filename().string()}));
}

// The update manager's offer: the archive it picked and, beside it in the release, the archive's signature.
// Its report follows the install to the end; an offer without the signature is refused.
TEST_F(UpdateInstallerTest, TheManagersOfferFindsTheSignatureBesideTheArchiveAndIsReportedToTheEnd) {
    auto& updater = make();
    const UpdateReleaseInfo info = release();
    Release offered;
    offered.tagName = info.version;
    offered.assets = {{"notes.txt", server.baseUrl() + "/notes.txt", 10},
                      {info.name + ".sig", info.signatureUrl, 64},
                      {info.name, info.downloadUrl, info.size}};
    const UpdateInstallRequest request{offered, offered.assets[2]};
    EXPECT_EQ(UpdateInstaller::releaseInfo(request).signatureUrl, info.signatureUrl);

    std::vector<Phase> reported;
    updater.downloadAndInstall(request, [&](const UpdateStatus& status, std::optional<double>) {
        if (reported.empty() || reported.back() != status.phase) reported.push_back(status.phase);
    });
    runToEnd();
    EXPECT_EQ(reported, (std::vector<Phase>{Phase::downloading, Phase::installing, Phase::readyToRelaunch}))
        << errorText();

    offered.assets.erase(offered.assets.begin() + 1);
    const UpdateInstallRequest unsigned_{offered, offered.assets[1]};
    EXPECT_EQ(UpdateInstaller::releaseInfo(unsigned_).signatureUrl, "");
}

// From the offer to the new version running: the command line handed over is run for real, with this
// copy's program (here the tests' build of the same checks) re-verifying what it installs.
TEST_F(UpdateInstallerTest, TheHandedOverScriptInstallsAndRelaunchesTheNewVersion) {
    std::filesystem::copy_file(TALVORA_TEST_UPDATE_VERIFIER, env.program,
                               std::filesystem::copy_options::overwrite_existing);
    pid_t quitted = fork();
    if (quitted == 0) _exit(0);
    waitpid(quitted, nullptr, 0);
    env.processId = quitted;
    const std::string key = publisher.publicKey();
    auto& updater = make();
    updater.downloadAndInstall(release());
    runToEnd();
    ASSERT_EQ(updater.status().phase, Phase::readyToRelaunch) << errorText();
    ASSERT_EQ(scripts.size(), 1u);

    std::vector<char*> argv;
    for (auto& argument : scripts[0]) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The program trusts the test's key (given to the child alone).
    auto environment = testing::environmentWith("TALVORA_TEST_UPDATE_KEY=" + key);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t script = fork();
    if (script == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = -1;
    waitpid(script, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << testing::readFile(env.logFile);
    EXPECT_NE(testing::readFile(installed / "Info.json").find("\"2.0.0\""), std::string::npos);
    EXPECT_EQ(testing::readFile(temp / "launches"), "launched 2.0.0\n");
    EXPECT_TRUE(temporaryEntries().empty()); // the staging folder went after the relaunch
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installed.parent_path()),
                            std::filesystem::directory_iterator()),
              1); // no backup or half-made folder beside the installed one
}

TEST_F(UpdateInstallerTest, DownloadsAreHeldToTheStatedSizeAndTheirFailuresSettled) {
    const std::string sizeMessage = "Download failed: Downloaded update size did not match the release asset";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::int64_t statedSize; // -1: the archive's real size, -2: one less, -3: one more
        std::string message;     // exact, or the beginning when it ends in "*"
    };
    std::vector<Case> cases = {
        {"one byte more than stated", [] {}, -2, sizeMessage},
        {"one byte less than stated", [] {}, -3, sizeMessage},
        {"connection dropped halfway",
         [this] {
             serve = [this](const HttpTestRequest& request) {
                 if (request.target == "/update.tar.gz.sig")
                     return HttpTestResponse{200, {}, signatureBytes, std::nullopt};
                 return HttpTestResponse{200, {}, archiveBytes, archiveBytes.size() / 2};
             };
         },
         // The server's own words and address stay in the log.
         -1, "Download failed: The update server could not be reached."},
        {"not found",
         [this] {
             serve = [](const HttpTestRequest&) { return HttpTestResponse{404, {}, "gone", std::nullopt}; };
         },
         -1, "Download failed: The server answered with status 404."},
        {"no size stated and larger than the ceiling", [this] { env.maxDownloadBytes = 1000; }, 0,
         "Download failed: The update is larger than this application accepts."},
        {"stated size above the ceiling", [this] { env.maxDownloadBytes = 1000; }, -1,
         "Download failed: The update is larger than this application accepts."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeRelease("2.0.0");
        env.maxDownloadBytes = UpdateInstaller::kMaxDownloadBytes;
        c.arrange();
        auto real = static_cast<std::int64_t>(archiveBytes.size());
        std::int64_t stated = c.statedSize == -1   ? real
                              : c.statedSize == -2 ? real - 1
                              : c.statedSize == -3 ? real + 1
                                                   : c.statedSize;
        testing::LogCapture log;
        auto& updater = make();
        updater.downloadAndInstall(release(stated));
        runToEnd();
        EXPECT_EQ(updater.status().phase, Phase::error);
        EXPECT_TRUE(log.contains("update v2.0.0 refused: download failed"));
        if (c.message.back() == '*')
            EXPECT_EQ(errorText().rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << errorText();
        else
            EXPECT_EQ(errorText(), c.message);
        EXPECT_EQ(updater.downloadProgress(), std::nullopt);
        EXPECT_TRUE(temporaryEntries().empty());
        EXPECT_TRUE(scripts.empty());
        serve = [this](const HttpTestRequest& request) {
            if (request.target == "/update.tar.gz")
                return HttpTestResponse{200, {}, archiveBytes, std::nullopt};
            if (request.target == "/update.tar.gz.sig")
                return HttpTestResponse{200, {}, signatureBytes, std::nullopt};
            return HttpTestResponse{404, {}, "not here", std::nullopt};
        };
    }
}

TEST_F(UpdateInstallerTest, AWriteFailureFailsTheDownload) {
    auto& updater = make();
    {
        testing::FileSizeLimit limit(256 * 1024); // the disk fills up
        updater.downloadAndInstall(release());
        runToEnd();
    }
    EXPECT_EQ(errorText(), "Download failed: Could not write the update: File too large");
    EXPECT_TRUE(temporaryEntries().empty());
}

TEST_F(UpdateInstallerTest, OnlyHttpsAddressesAreFetchedRedirectsIncluded) {
    LocalHttpServer plain([this](const HttpTestRequest& request) { return serve(request); });
    struct Case {
        const char* what;
        std::function<UpdateReleaseInfo()> release;
        std::string message;
    };
    auto redirecting = [this](const std::string& to) {
        serve = [this, to](const HttpTestRequest& request) {
            if (request.target == "/moved")
                return HttpTestResponse{302, {{"Location", to}}, "", std::nullopt};
            if (request.target == "/update.tar.gz")
                return HttpTestResponse{200, {}, archiveBytes, std::nullopt};
            return HttpTestResponse{200, {}, signatureBytes, std::nullopt};
        };
    };
    std::vector<Case> cases = {
        {"plain http archive",
         [&] {
             auto r = release();
             r.downloadUrl = plain.baseUrl() + "/update.tar.gz";
             return r;
         },
         "Download failed: The update's address is not a plain https address: " + plain.baseUrl() +
             "/update.tar.gz"},
        {"plain http signature",
         [&] {
             auto r = release();
             r.signatureUrl = plain.baseUrl() + "/update.tar.gz.sig";
             return r;
         },
         "Download failed: The update's address is not a plain https address: " + plain.baseUrl() +
             "/update.tar.gz.sig"},
        {"no signature asset",
         [&] {
             auto r = release();
             r.signatureUrl.clear();
             return r;
         },
         "Download failed: The release has no signature for its update."},
        {"a file address",
         [&] {
             auto r = release();
             r.downloadUrl = "file:///etc/passwd";
             return r;
         },
         "Download failed: The update's address is not a plain https address: file:///etc/passwd"},
        {"redirect to plain http",
         [&] {
             redirecting(plain.baseUrl() + "/update.tar.gz");
             auto r = release();
             r.downloadUrl = server.baseUrl() + "/moved";
             return r;
         },
         "Download failed: The update's address is not a plain https address: " + plain.baseUrl() +
             "/update.tar.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& updater = make();
        updater.downloadAndInstall(c.release());
        runToEnd();
        EXPECT_EQ(errorText(), c.message);
        EXPECT_TRUE(temporaryEntries().empty());
    }
    EXPECT_TRUE(plain.requests().empty());

    // A redirect to another https address is followed.
    redirecting(server.baseUrl() + "/update.tar.gz");
    auto& updater = make();
    auto r = release();
    r.downloadUrl = server.baseUrl() + "/moved";
    updater.downloadAndInstall(r);
    runToEnd();
    EXPECT_EQ(updater.status().phase, Phase::readyToRelaunch) << errorText();
}

TEST_F(UpdateInstallerTest, InstallFailuresRemoveWhatWasStagedAndNeverQuit) {
    TestSigningKey stranger;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    std::vector<Case> cases = {
        {"signed by another key", [&] { sign(temp / "build.tar.gz", &stranger); },
         "Install failed: The downloaded app was not signed by the expected publisher"},
        // The download's bytes changed on the way: the signature fails, and the archive says why.
        {"damaged on its way",
         [&] {
             archiveBytes[archiveBytes.size() / 2] =
                 static_cast<char>(archiveBytes[archiveBytes.size() / 2] ^ 0x5a);
         },
         "Install failed: The downloaded update is damaged"},
        {"signature that is no signature", [&] { signatureBytes = "not a signature"; },
         "Install failed: The downloaded app failed signature verification"},
        {"another version inside", [&] { makeRelease("2.0.1"); },
         "Install failed: The downloaded app has an unexpected identity or version"},
        {"another application inside", [&] { makeRelease("2.0.0", "com.other.app"); },
         "Install failed: The downloaded app has an unexpected identity or version"},
        {"no folder inside",
         [&] {
             TarBuilder()
                 .file("Info.json", testing::manifestText("com.talvora.test", "2.0.0"))
                 .writeGzip(temp / "flat.tar.gz");
             sign(temp / "flat.tar.gz");
         },
         "No application folder found in the update archive."},
        {"archive escaping its folder",
         [&] {
             TarBuilder()
                 .folder("Talvora/")
                 .file("Talvora/../../escaped", "x")
                 .writeGzip(temp / "bad.tar.gz");
             sign(temp / "bad.tar.gz");
         },
         "Install failed: The update archive holds an entry outside its folder"},
        {"running copy not installed from a release (no manifest)",
         [&] { std::filesystem::remove(installed / "Info.json"); },
         "Install failed: Could not verify the app publisher"},
        {"no trusted key at all", [&] { env.publicKeys = {}; },
         "Install failed: Could not verify the app publisher"},
        {"replace script cannot start",
         [&] { scriptStart = fail(Error("POSIX", 2, "No such file or directory")); },
         "Install failed: No such file or directory"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeRelease("2.0.0");
        testing::makeAppFolder(installed, "com.talvora.test", "1.0.0", temp / "launches");
        env.publicKeys = {publisher.publicKey()};
        scriptStart = {};
        c.arrange();
        testing::LogCapture log;
        auto& updater = make();
        updater.downloadAndInstall(release());
        runToEnd();
        EXPECT_EQ(errorText(), c.message);
        // A refusal is on record, with its reason.
        const auto colon = c.message.find(": ");
        const std::string reason = colon == std::string::npos ? c.message : c.message.substr(colon + 2);
        EXPECT_TRUE(log.contains("update v2.0.0 refused: " + reason)) << reason;
        EXPECT_TRUE(temporaryEntries().empty());
        EXPECT_EQ(quits, 0);
        EXPECT_FALSE(std::filesystem::exists(tmp.parent_path() / "escaped"));
    }
}

TEST_F(UpdateInstallerTest, CancellingADownloadStopsItAndLeavesNothing) {
    server.setBodyRate(256 * 1024); // four seconds for the archive
    auto& updater = make();
    updater.downloadAndInstall(release());
    runUntil([&] { return server.requests().size() >= 2; });
    EXPECT_TRUE(updater.cancel());
    EXPECT_EQ(updater.status(), UpdateStatus::idle());
    EXPECT_EQ(updater.downloadProgress(), std::nullopt);
    runUntil([&] { return temporaryEntries().empty(); });
    main.runPending();
    EXPECT_EQ(updater.status(), UpdateStatus::idle());
    EXPECT_TRUE(scripts.empty());
}

TEST_F(UpdateInstallerTest, OnceDownloadedTheInstallCannotBeCancelledAndSaysSo) {
    auto& updater = make();
    updater.downloadAndInstall(release());
    runUntil([&] { return updater.status().phase != Phase::downloading; });
    ASSERT_EQ(updater.status().phase, Phase::installing) << errorText();
    EXPECT_FALSE(updater.cancel());
    EXPECT_EQ(updater.status().phase, Phase::installing);
    updater.downloadAndInstall(release()); // a second request meanwhile is ignored too
    EXPECT_EQ(updater.status().phase, Phase::installing);
    runToEnd();
    EXPECT_EQ(updater.status().phase, Phase::readyToRelaunch);
    EXPECT_EQ(scripts.size(), 1u);
}

TEST_F(UpdateInstallerTest, ProgressRisesDuringTheDownload) {
    server.setBodyRate(4 << 20); // about a quarter of a second
    auto& updater = make();
    updater.downloadAndInstall(release());
    runToEnd();
    ASSERT_EQ(updater.status().phase, Phase::readyToRelaunch) << errorText();
    std::vector<double> during;
    for (std::size_t i = 1; i + 2 < progress.size(); ++i) during.push_back(progress[i].value_or(-1));
    ASSERT_FALSE(during.empty());
    EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
    EXPECT_GT(during.front(), 0.0);
    EXPECT_LE(during.back(), 1.0);
}

TEST(UpdateInstallerEnvironmentTest, TheRunningCopyDescribesItself) {
    TempDir temp;
    auto app = temp / "opt" / "Talvora";
    testing::makeAppFolder(app, "com.talvora.test", "1.0.0", temp / "launches");
    std::filesystem::create_directories(app / "bin");
    BundleInfo bundle;
    bundle.bundleIdentifier = "com.talvora.test";
    bundle.shortVersion = "1.0.0";
    bundle.bundlePath = app / "bin" / "talvora";
    setenv("XDG_STATE_HOME", (temp / "state").c_str(), 1);
    auto env = UpdateInstaller::environmentFor(bundle, temp / "tmp", "Talvora Dev", {"EXTRA"});
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(env.installedFolder, app);
    EXPECT_EQ(env.program, app / "bin" / "talvora");
    EXPECT_EQ(env.logFile, temp / "state" / "Talvora Dev" / "updater.log");
    EXPECT_EQ(env.temporaryDirectory, temp / "tmp");
    EXPECT_EQ(env.identifier, "com.talvora.test");
    EXPECT_EQ(env.runningVersion, "1.0.0");
    EXPECT_EQ(env.publicKeys, (std::vector<std::string>{UpdateSignature::kBuiltInPublicKey, "EXTRA"}));
    EXPECT_EQ(env.processId, static_cast<long>(getpid()));

    // A program run from a build folder has no application folder of its own to replace.
    bundle.bundlePath = temp / "build" / "talvora";
    EXPECT_EQ(UpdateInstaller::environmentFor(bundle, temp.path(), "Talvora", {}).installedFolder,
              temp / "build");
}

TEST(UpdateInstallerVersionTest, TheExpectedVersionDropsOneLeadingV) {
    const std::pair<std::string, std::string> cases[] = {
        {"v1.4.0", "1.4.0"},
        {"V1.4.0", "1.4.0"},
        {" V1.4.0\n", "1.4.0"},
        {"1.4.0", "1.4.0"},
        {"vv1.4.0", "v1.4.0"},
        {"release-1.4.0", "release-1.4.0"},
        {"", ""},
    };
    for (const auto& [tag, version] : cases) EXPECT_EQ(UpdateInstaller::expectedVersion(tag), version) << tag;
}

} // namespace
} // namespace talvora
