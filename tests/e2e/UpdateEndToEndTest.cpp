// The update as a user gets it, on the running application: a copy of the program installed in an
// application folder of its own (with the manifest of the running version) checks a local https feed
// that offers a newer release, the user chooses "Check for Updates" in the status menu, presses the
// alert's download button, watches the progress on the General settings page, and the application quits,
// its replace script verifies the archive again, swaps the folders and starts the new version.
#include "e2e/DictationHarness.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include "support/LocalHttpServer.h"
#include "support/TestPaths.h"
#include "support/UpdateFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

namespace talvora::testing {
namespace {

using std::chrono::seconds;

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// "2026-12-03T10:00:00Z": `days` before now.
std::string isoDateDaysAgo(int days) {
    const std::time_t moment = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm parts{};
    gmtime_r(&moment, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A version above the running one: its major number plus one.
std::string newerVersion(const std::string& running) {
    return std::to_string(std::stoi(running) + 1) + ".0.0";
}

// An application folder of the built program: the program (copied, so a rebuild does not change it
// under the test; without its debugging sections where the tools allow, so the archive stays small)
// beside the manifest of `version`.
void makeInstalledFolder(const std::filesystem::path& folder, const std::string& version) {
    std::filesystem::create_directories(folder);
    if (runProgram({"objcopy", "--strip-debug", TALVORA_APP_PATH, (folder / "talvora").string()}) != 0) {
        std::filesystem::remove(folder / "talvora");
        std::filesystem::copy_file(TALVORA_APP_PATH, folder / "talvora");
    }
    std::filesystem::permissions(folder / "talvora", std::filesystem::perms(0755));
    std::ofstream(folder / "Info.json") << manifestText(TALVORA_BUNDLE_ID, version);
}

// The processes whose program or command line lies under `root` (the test's own folder): the
// installed application, the replace script and the verifier it runs. `except` is left out.
std::vector<pid_t> processesUnder(const std::filesystem::path& root, pid_t except = 0) {
    std::vector<pid_t> found;
    const std::string mark = root.string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == getpid() || pid == except) continue;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        const std::string commandLine = readText(entry.path() / "cmdline");
        if ((!ec && exe.string().starts_with(mark)) || commandLine.find(mark) != std::string::npos)
            found.push_back(pid);
    }
    return found;
}

std::optional<std::filesystem::path> programOf(pid_t pid) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    return exe;
}

// Whether some window on the display belongs to the process (Qt names it in _NET_WM_PID).
bool hasWindowOf(Display* x, Window window, long pid, int depth = 0) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (depth > 12 || !XQueryTree(x, window, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, children[i], XInternAtom(x, "_NET_WM_PID", x11::kFalse), 0, 1, x11::kFalse,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == x11::kSuccess &&
            data && format == 32 && items == 1)
            found = static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data) XFree(data);
        if (!found) found = hasWindowOf(x, children[i], pid, depth + 1);
    }
    if (children) XFree(children);
    return found;
}

// Ends what the test started and the harness does not know of, by process id: first politely, then not.
void endProcesses(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) kill(pid, SIGTERM);
    waitUntil(seconds(10), [&] {
        return std::all_of(pids.begin(), pids.end(), [](pid_t pid) { return kill(pid, 0) != 0; });
    });
    for (pid_t pid : pids) kill(pid, SIGKILL);
}

// The percentage the General page shows beside the progress bar ("42%"); nothing when none shows.
std::optional<int> shownPercent(UiDriver& ui, const AtSpiObject& window) {
    UiQuery percent;
    percent.role = "label";
    percent.nameContains = "%";
    percent.inWindow = window;
    for (const auto& label : ui.findAll(percent)) {
        int value = 0;
        if (std::sscanf(label.name.c_str(), "%d%%", &value) == 1) return value;
    }
    return std::nullopt;
}

// Whatever the update started outlives the application: it is ended at the end, found by its folder.
struct EndProcessesUnder {
    std::filesystem::path root;
    ~EndProcessesUnder() { endProcesses(processesUnder(root)); }
};

// The installed application, in a folder whose name holds a space; the newer release's archive and its
// signature, with the feed that offers them, on a local https server; the application started from its
// folder, trusting `trusted`, with its General settings page open (where the download's progress shows).
class UpdateEndToEnd : public ::testing::Test {
protected:
    void launch(const TestSigningKey& signer, const TestSigningKey& trusted) {
        if (auto why = UiDriver::whyUnavailable()) GTEST_SKIP() << "no accessibility bus: " << *why;
        if (access(TALVORA_APP_PATH, X_OK) != 0) GTEST_SKIP() << "the application was not built";

        makeInstalledFolder(installed, runningVersion);
        const auto releaseFolder = root / "release" / TALVORA_DISPLAY_NAME;
        makeInstalledFolder(releaseFolder, nextVersion);
        std::ofstream(releaseFolder / "NOTES.txt") << "release " << nextVersion << "\n";
        const auto archive = root / assetName;
        packWithTar(releaseFolder, archive);
        signer.sign(archive, root / (assetName + ".sig"));
        archiveBytes = readText(archive);
        signatureBytes = readText(root / (assetName + ".sig"));

        server = std::make_unique<LocalHttpServer>(
            [this](const HttpTestRequest& request) { return answer(request); }, "127.0.0.1",
            LocalHttpServer::Scheme::https);
        if (!server->started()) GTEST_SKIP() << "cannot listen on the loopback interface";
        baseUrl = server->baseUrl();

        DictationHarness::Options options;
        options.target = TargetApplication::NoTarget;
        options.program = installed / "talvora";
        options.extraArguments = {"--update-feed=" + baseUrl + "/updates.json",
                                  "--update-trusted-certificate=" + server->certificateFile()};
        options.settings = {{"updateExtraPublicKeys", Value::stringArray({trusted.publicKey()})}};
        std::string whyNot;
        harness = DictationHarness::start(whyNot, options);
        if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(harness);
        ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
        ASSERT_EQ(programOf(harness->app().pid()), installed / "talvora")
            << "the application does not run from its folder";
        ui = std::make_unique<UiDriver>(harness->display(), harness->app().pid());
        ASSERT_TRUE(ui->available()) << "the accessibility bus did not answer";
        std::string failure;
        settings = openSettingsTab(*harness, *ui, "General", failure);
        ASSERT_TRUE(settings) << failure;
    }

    HttpTestResponse answer(const HttpTestRequest& request) const {
        if (request.target == "/updates.json") {
            const std::string feed =
                R"({"schema_version":1,"releases":[{"tag_name":"v)" + nextVersion + R"(","name":"Talvora )" +
                nextVersion + R"(","body":"Steadier dictation.","html_url":")" + baseUrl + R"(/releases/v)" +
                nextVersion + R"(","published_at":")" + isoDateDaysAgo(10) + R"(","assets":[{"name":")" +
                assetName + R"(","browser_download_url":")" + baseUrl + "/download/" + assetName +
                R"(","size":)" + std::to_string(archiveBytes.size()) + R"(},{"name":")" + assetName +
                R"(.sig","browser_download_url":")" + baseUrl + "/download/" + assetName +
                R"(.sig","size":)" + std::to_string(signatureBytes.size()) + "}]}]}";
            return HttpTestResponse{200, {{"Content-Type", "application/json"}}, feed, std::nullopt};
        }
        if (request.target == "/download/" + assetName)
            return HttpTestResponse{200, {{"Content-Type", "application/gzip"}}, archiveBytes, std::nullopt};
        if (request.target == "/download/" + assetName + ".sig")
            return HttpTestResponse{
                200, {{"Content-Type", "application/octet-stream"}}, signatureBytes, std::nullopt};
        return HttpTestResponse{404, {}, "", std::nullopt};
    }

    // Check for Updates from the status menu: the alert that offers the release, found by its download
    // button (a picture of it saved as `picture`).
    std::optional<UiElement> checkFromStatusMenu(const std::string& picture) {
        std::string failure;
        const auto download = openFromStatusMenu(*harness, *ui, StatusMenuItem::CheckForUpdates,
                                                 button("Download Update"), failure);
        EXPECT_TRUE(download) << failure << "\n" << harness->app().tail();
        if (!download) return std::nullopt;
        UiQuery offer;
        offer.nameContains = nextVersion;
        offer.inWindow = download->windowObject;
        EXPECT_TRUE(ui->waitFor(offer, seconds(5))) << "the alert does not name " << nextVersion << ":\n"
                                                    << ui->dump();
        EXPECT_TRUE(harness->saveScreenshot(picture, std::chrono::milliseconds(300)));
        EXPECT_EQ(server->requests().size(), 1u) << "one request to the feed answers the check";
        return download;
    }

    // The names of the entries of the folder that holds the installed one.
    std::vector<std::string> besideInstalled() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(installed.parent_path()))
            names.push_back(entry.path().filename());
        return names;
    }
    std::filesystem::path updaterLog() const {
        return harness->homeDirectory() / ".local/state" / TALVORA_DISPLAY_NAME / "updater.log";
    }

    TempDir root;
    const std::string runningVersion = TALVORA_VERSION;
    const std::string nextVersion = newerVersion(runningVersion);
    const std::filesystem::path installed = root / "Applications" / TALVORA_DISPLAY_NAME;
    const std::string assetName = "talvora-" + nextVersion + "-linux-x86_64.tar.gz";
    std::string archiveBytes, signatureBytes, baseUrl;
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<DictationHarness> harness;
    EndProcessesUnder cleanup{root.path()}; // before the harness's display goes
    std::unique_ptr<UiDriver> ui;
    std::optional<AtSpiObject> settings;
};

TEST_F(UpdateEndToEnd, CheckDownloadVerifyReplaceAndRelaunchFromTheStatusMenu) {
    TestSigningKey key;
    launch(key, key);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& app = harness->app();
    const pid_t oldPid = app.pid();

    // Check for Updates: the alert offers the release.
    const auto download = checkFromStatusMenu("update-e2e-alert");
    ASSERT_TRUE(download);

    // Download: slow enough (about eight seconds) to watch the progress move.
    server->setBodyRate(std::max<std::size_t>(archiveBytes.size() / 8, 64 * 1024));
    ASSERT_TRUE(ui->click(*download));
    std::optional<int> firstPercent;
    ASSERT_TRUE(UiDriver::poll(seconds(20),
                               [&] {
                                   firstPercent = shownPercent(*ui, *settings);
                                   return firstPercent.has_value();
                               }))
        << "no progress on the General page:\n"
        << ui->dump();
    std::optional<int> laterPercent;
    EXPECT_TRUE(UiDriver::poll(seconds(20),
                               [&] {
                                   laterPercent = shownPercent(*ui, *settings);
                                   return laterPercent && *laterPercent >= *firstPercent + 25;
                               }))
        << "the progress moved no further than " << laterPercent.value_or(*firstPercent) << "% from "
        << *firstPercent << "%";
    EXPECT_TRUE(harness->saveScreenshot("update-e2e-progress"));

    // Downloaded and verified, the application hands over to the replace script and quits.
    ASSERT_TRUE(waitUntil(
        seconds(90), [&] { return app.exited(); }, std::chrono::milliseconds(100)))
        << "the application did not quit for the install:\n"
        << app.tail() << "\n"
        << ui->dump();
    std::vector<std::string> fetched;
    for (const auto& request : server->requests()) fetched.push_back(request.target);
    std::sort(fetched.begin() + 1, fetched.end()); // the archive and its signature in either order
    EXPECT_EQ(fetched, (std::vector<std::string>{"/updates.json", "/download/" + assetName,
                                                 "/download/" + assetName + ".sig"}));

    // The script swaps the folders and starts the new version from the installed place.
    const auto updaterLog = this->updaterLog();
    ASSERT_TRUE(waitUntil(
        seconds(90),
        [&] { return readText(updaterLog).find("install verified; relaunching") != std::string::npos; },
        std::chrono::milliseconds(100)))
        << "updater log:\n"
        << readText(updaterLog);
    pid_t newPid = 0;
    ASSERT_TRUE(waitUntil(
        seconds(30),
        [&] {
            for (pid_t pid : processesUnder(root.path(), oldPid))
                if (programOf(pid) == installed / "talvora") newPid = pid;
            return newPid != 0;
        },
        std::chrono::milliseconds(100)))
        << "no new copy runs from " << installed << "; updater log:\n"
        << readText(updaterLog);
    EXPECT_TRUE(waitUntil(
        seconds(60),
        [&] { return hasWindowOf(harness->display(), DefaultRootWindow(harness->display()), newPid); },
        std::chrono::milliseconds(100)))
        << "the new version shows no window (its status icon)";
    // The script ends once the new copy has stayed up, and clears up as it goes.
    EXPECT_TRUE(waitUntil(
        seconds(30), [&] { return processesUnder(root.path()) == std::vector<pid_t>{newPid}; },
        std::chrono::milliseconds(100)))
        << "the replace script did not end";
    EXPECT_EQ(kill(newPid, 0), 0) << "the new version ended";

    // What runs is the release: its manifest and its files, in the installed folder; the previous
    // version's folder and the script's working folders are gone.
    EXPECT_NE(readText(installed / "Info.json").find("\"" + nextVersion + "\""), std::string::npos)
        << readText(installed / "Info.json");
    EXPECT_TRUE(std::filesystem::exists(installed / "NOTES.txt"));
    EXPECT_EQ(besideInstalled(), std::vector<std::string>{TALVORA_DISPLAY_NAME});
    const std::string log = readText(updaterLog);
    EXPECT_NE(log.find("updater started: expected " + nextVersion), std::string::npos) << log;
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    std::cout << "updater log:\n" << log;
}

// An archive signed by a key the application does not trust: the download ends in the error on the
// General page, the application keeps running, and its folder is left as it was.
TEST_F(UpdateEndToEnd, AnArchiveSignedByAnotherKeyIsRefusedAndTheInstalledCopyStays) {
    TestSigningKey trusted, other;
    launch(other, trusted);
    if (IsSkipped() || HasFatalFailure()) return;
    auto& app = harness->app();
    const std::string manifestBefore = readText(installed / "Info.json");

    const auto download = checkFromStatusMenu("update-e2e-refused-alert");
    ASSERT_TRUE(download);
    ASSERT_TRUE(ui->click(*download));
    UiQuery refused;
    refused.name = "Install failed: The downloaded app was not signed by the expected publisher";
    refused.inWindow = *settings;
    EXPECT_TRUE(ui->waitFor(refused, seconds(60))) << "no refusal on the General page:\n"
                                                   << ui->dump() << "\n"
                                                   << app.tail();
    EXPECT_TRUE(ui->waitFor(within(button("Retry"), *settings), seconds(5)));
    EXPECT_TRUE(harness->saveScreenshot("update-e2e-refused"));

    // Nothing was handed over: the application runs on from its folder, which is as it was.
    EXPECT_FALSE(app.exited());
    EXPECT_EQ(processesUnder(root.path()), std::vector<pid_t>{app.pid()});
    EXPECT_EQ(readText(installed / "Info.json"), manifestBefore);
    EXPECT_FALSE(std::filesystem::exists(installed / "NOTES.txt"));
    EXPECT_EQ(besideInstalled(), std::vector<std::string>{TALVORA_DISPLAY_NAME});
    EXPECT_FALSE(std::filesystem::exists(updaterLog()));
}

} // namespace
} // namespace talvora::testing
