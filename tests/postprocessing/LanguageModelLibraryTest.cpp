#include "postprocessing/LanguageModelLibrary.h"

#include "KeldrinCore/ModelHubClient.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageModelEngine.h"
#include "support/FakeModelHub.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using Phase = LocalLanguageModel::State::Phase;
using Kind = LanguageModelLibrary::ModelStatus::Kind;

const std::string kDefault = "Qwen/Qwen2.5-1.5B-Instruct";
const std::string kLight = "Qwen/Qwen2.5-0.5B-Instruct";

// Models on "disk" and downloads that the test finishes by hand (the download call waits for its verdict).
class ScriptedStorage : public LanguageModelStorage {
public:
    std::optional<fs::path> installedFolder(const std::string& id) override {
        std::lock_guard lock(mutex_);
        if (!installed.count(id)) return std::nullopt;
        return fs::path("/models") / id;
    }
    Result<fs::path, Error> download(const std::string& id, const std::function<void(double)>& progress,
                                     std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        started.push_back(id);
        changed_.notify_all();
        if (progress) {
            lock.unlock();
            progress(0.5);
            lock.lock();
        }
        std::stop_callback wake(stop, [&] { changed_.notify_all(); });
        changed_.wait(lock, [&] { return verdict.has_value() || stop.stop_requested(); });
        if (stop.stop_requested() && !verdict) return fail(Error::cancelled());
        auto result = std::move(*verdict);
        verdict.reset();
        if (result) installed.insert(id);
        return result ? Result<fs::path, Error>(fs::path("/models") / id)
                      : Result<fs::path, Error>(fail(result.error()));
    }
    void finish(Result<void, Error> result) {
        std::lock_guard lock(mutex_);
        verdict = std::move(result);
        changed_.notify_all();
    }
    std::size_t startedCount() {
        std::lock_guard lock(mutex_);
        return started.size();
    }
    bool waitForStart(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() >= count; });
    }

    std::set<std::string> installed;
    std::vector<std::string> started;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Result<void, Error>> verdict;
};

class LanguageModelLibraryTest : public ::testing::Test {
protected:
    ~LanguageModelLibraryTest() override { storage.finish(fail(Error::cancelled())); }
    void settle() {
        do {
            library->drainStorage();
            model.drain();
        } while (scheduler.runPending() > 0);
    }
    // Runs the main thread's work while a download is held in the storage.
    void settleWhileDownloading(std::size_t downloads) {
        // The storage's answers arrive from its queue; the held download posts its progress.
        for (int i = 0; i < 50 && storage.startedCount() < downloads; ++i) scheduler.waitForPosted(0.2);
        ASSERT_TRUE(storage.waitForStart(downloads));
        while (scheduler.waitForPosted(0.2)) {
        }
    }

    ManualScheduler scheduler;
    SettingsStore defaults;
    std::shared_ptr<testing::FakeLanguageModelEngine> engine =
        std::make_shared<testing::FakeLanguageModelEngine>();
    std::vector<fs::path> loaded;
    LocalLanguageModel model{[this](const fs::path& folder, std::stop_token) {
        loaded.push_back(folder);
        return Result<std::shared_ptr<ml::LanguageModelEngine>, Error>(
            std::shared_ptr<ml::LanguageModelEngine>(engine));
    }};
    ScriptedStorage storage;
    std::unique_ptr<LanguageModelLibrary> library =
        std::make_unique<LanguageModelLibrary>(scheduler, defaults, model, storage);
};

TEST_F(LanguageModelLibraryTest, NothingIsDownloadedUntilTheUserAsks) {
    // Smart cleanup is on from the first launch: the model stays away, quietly.
    library->start(true);
    settle();
    library->smartCleanupChanged(true); // the same mode stored again
    settle();
    EXPECT_TRUE(storage.started.empty());
    EXPECT_EQ(model.state().phase, Phase::NoModel);
    EXPECT_EQ(model.availability().reason, LanguageModelUnavailableReason::DeviceNotEligible);
    EXPECT_EQ(library->status(kDefault).kind, Kind::NotDownloaded);
    EXPECT_FALSE(defaults.boolValue(LanguageModelLibrary::kRequestedKey).value_or(false));
}

TEST_F(LanguageModelLibraryTest, TurningSmartCleanupOnFetchesTheDefaultModelThenLoadsIt) {
    library->start(false);
    settle();
    library->smartCleanupChanged(true);
    settleWhileDownloading(1);
    EXPECT_EQ(storage.started, std::vector<std::string>{kDefault});
    EXPECT_EQ(model.availability().reason, LanguageModelUnavailableReason::ModelNotReady);
    EXPECT_EQ(library->status(kDefault), (LanguageModelLibrary::ModelStatus{Kind::Downloading, 0.5, {}}));
    EXPECT_DOUBLE_EQ(model.state().progress, 0.5);

    storage.finish({});
    settle();
    EXPECT_TRUE(model.availability().isAvailable);
    EXPECT_EQ(loaded, std::vector<fs::path>{fs::path("/models") / kDefault});
    EXPECT_EQ(library->status(kDefault).kind, Kind::Ready);
    EXPECT_FALSE(model.supportedLanguages().empty());
}

TEST_F(LanguageModelLibraryTest, AModelAlreadyHereIsLoadedAtLaunchWithoutAnyRequest) {
    storage.installed = {kLight};
    defaults.set(LanguageModelLibrary::kSelectedModelKey, kLight);
    library->start(false);
    settle();
    EXPECT_TRUE(storage.started.empty());
    EXPECT_TRUE(model.availability().isAvailable);
    EXPECT_EQ(library->status(kLight).kind, Kind::Ready);
    EXPECT_EQ(library->status(kDefault).kind, Kind::NotDownloaded);
}

TEST_F(LanguageModelLibraryTest, ADownloadAskedForEarlierGoesOnAtTheNextLaunch) {
    defaults.set(LanguageModelLibrary::kRequestedKey, true);
    library->start(true);
    settleWhileDownloading(1);
    EXPECT_EQ(storage.started, std::vector<std::string>{kDefault});
}

TEST_F(LanguageModelLibraryTest, PickingAnotherModelStopsTheDownloadUnderWayAndFetchesThePickedOne) {
    library->start(false);
    settle();
    library->select(kDefault);
    settleWhileDownloading(1);
    library->select(kLight);
    settleWhileDownloading(2);
    EXPECT_EQ(storage.started, (std::vector<std::string>{kDefault, kLight}));
    EXPECT_EQ(library->selected(), kLight);
    EXPECT_EQ(library->status(kDefault).kind, Kind::NotDownloaded);
    storage.finish({});
    settle();
    EXPECT_EQ(model.state(), (LocalLanguageModel::State{Phase::Ready, kLight, 0, {}}));

    // An unknown name changes nothing.
    library->select("someone/else");
    EXPECT_EQ(library->selected(), kLight);
}

TEST_F(LanguageModelLibraryTest, AFailedDownloadFallsBackQuietlyAndCanBeTriedAgain) {
    library->start(false);
    settle();
    library->select(kLight);
    settleWhileDownloading(1);
    storage.finish(fail(Error("HubClientError", 3, "The connection was lost.")));
    settle();
    EXPECT_EQ(model.availability().reason, LanguageModelUnavailableReason::DeviceNotEligible);
    EXPECT_EQ(library->status(kLight),
              (LanguageModelLibrary::ModelStatus{Kind::Failed, 0, "The connection was lost."}));

    library->download();
    settleWhileDownloading(2);
    storage.finish({});
    settle();
    EXPECT_TRUE(model.availability().isAvailable);
}

// A model that cannot run: the downloads are what these tests look at.
Result<std::shared_ptr<ml::LanguageModelEngine>, Error> withoutRuntime(const fs::path&, std::stop_token) {
    return fail(Error("Test", 1, "no runtime"));
}

// Runs the library's work until the model's download has failed (or a bound is reached).
void runUntilFailed(LanguageModelLibrary& library, LocalLanguageModel& model, ManualScheduler& scheduler,
                    const std::string& id) {
    for (int i = 0; i < 200 && library.status(id).kind != Kind::Failed; ++i) {
        library.drainStorage();
        model.drain();
        scheduler.runPending();
    }
}

// A download that failed on its way is said in the model's row in a user's words; the host and the HTTP
// library's words go to the log, once.
TEST(LanguageModelDownloadFailureTest, TheRowSaysItInAUsersWordsAndTheLogHasTheCauseOnce) {
    testing::FakeModelHub hub;
    if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    hub.addFile(kLight, "config.json", "{}");
    hub.addFile(kDefault, "config.json", "{}");
    hub.change(kLight, [](testing::FakeModelHub::RepoData& data) { data.listingStatus = 503; });
    hub.change(kDefault,
               [](testing::FakeModelHub::RepoData& data) { data.listingBody = "{\"siblings\": 7"; });
    int closedPort;
    {
        testing::LocalHttpServer gone(
            [](const testing::HttpTestRequest&) { return testing::HttpTestResponse{}; });
        closedPort = gone.port();
    }
    // A certificate nobody trusts.
    testing::LocalHttpServer untrusted(
        [](const testing::HttpTestRequest&) { return testing::HttpTestResponse{}; }, "127.0.0.1",
        testing::LocalHttpServer::Scheme::https);
    struct Case {
        const char* name;
        std::string endpoint;
        std::string model;
        std::string shown;
        std::string cause; // in the log, once
    };
    const Case cases[] = {
        {"unresolvable host", "http://" + testing::unresolvableHost(), kLight,
         "The model hub could not be reached.", "Could not resolve host: " + testing::unresolvableHost()},
        {"refused connection", "http://127.0.0.1:" + std::to_string(closedPort), kLight,
         "The model hub could not be reached.", "127.0.0.1 port " + std::to_string(closedPort)},
        {"TLS failure", untrusted.baseUrl(), kLight, "The model hub could not be reached.", "certificate"},
        {"HTTP error status", hub.endpoint(), kLight, "The model hub answered with HTTP status 503.",
         "HTTP status 503"},
        {"damaged answer", hub.endpoint(), kDefault, "The model hub\u2019s answer could not be used.",
         "the repository listing is not in the expected form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        ManualScheduler scheduler;
        SettingsStore defaults;
        LocalLanguageModel model{withoutRuntime};
        HubLanguageModelStorage storage(temp.path(), c.endpoint, false);
        LanguageModelLibrary library(scheduler, defaults, model, storage);
        testing::LogCapture log;
        library.start(false);
        library.select(c.model);
        runUntilFailed(library, model, scheduler, c.model);
        EXPECT_EQ(library.status(c.model), (LanguageModelLibrary::ModelStatus{Kind::Failed, 0, c.shown}));
        EXPECT_EQ(model.state().message, c.shown);
        std::vector<std::string> lines;
        for (const auto& record : log.records())
            if (record.message.find(c.cause) != std::string::npos) lines.push_back(record.message);
        EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    }
}

// A download cut short by a quit goes on at each launch. While the hub cannot be reached, each launch
// says so in the model's row and notes it in the log as the model's state, not as a fault; a hub that
// answers wrongly, or a download the user asked for in this session, stays an error.
TEST(LanguageModelDownloadFailureTest, AnUnreachableHubAtLaunchIsSaidInTheRowNotLoggedAsAnError) {
    testing::FakeModelHub hub;
    if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    hub.addFile(kDefault, "config.json", "{}");
    hub.change(kDefault, [](testing::FakeModelHub::RepoData& data) { data.listingStatus = 503; });
    struct Case {
        const char* name;
        std::string endpoint;
        bool askedNow; // the user asks for the download in this session
        std::string shown;
        std::string cause; // in the log, once a launch
        bool error;
    };
    const std::string unreachable = "http://" + testing::unresolvableHost();
    const Case cases[] = {
        {"resumed, hub unreachable", unreachable, false, "The model hub could not be reached.",
         "Could not resolve host", false},
        {"resumed, hub refuses", hub.endpoint(), false, "The model hub answered with HTTP status 503.",
         "HTTP status 503", true},
        {"asked for now, hub unreachable", unreachable, true, "The model hub could not be reached.",
         "Could not resolve host", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir temp;
        SettingsStore defaults;
        if (!c.askedNow) defaults.set(LanguageModelLibrary::kRequestedKey, true);
        // Launches on the same settings and folder (a download asked for once is resumed later).
        for (int launch = 0; launch < (c.askedNow ? 1 : 2); ++launch) {
            SCOPED_TRACE(launch);
            ManualScheduler scheduler;
            LocalLanguageModel model{withoutRuntime};
            HubLanguageModelStorage storage(temp.path(), c.endpoint, false);
            LanguageModelLibrary library(scheduler, defaults, model, storage);
            testing::LogCapture log;
            library.start(true);
            if (c.askedNow) {
                library.drainStorage();
                scheduler.runPending();
                library.download();
            }
            runUntilFailed(library, model, scheduler, kDefault);
            EXPECT_EQ(library.status(kDefault),
                      (LanguageModelLibrary::ModelStatus{Kind::Failed, 0, c.shown}));
            int errors = 0, causes = 0;
            for (const auto& record : log.records()) {
                if (record.level >= LogLevel::Error) ++errors;
                if (record.message.find(c.cause) != std::string::npos) ++causes;
            }
            EXPECT_EQ(errors, c.error ? 1 : 0);
            EXPECT_EQ(causes, 1);
        }
    }
}

// The real storage against a local model hub: the files are fetched, verified and kept; a repository
// without weights is refused.
TEST(HubLanguageModelStorageTest, DownloadsTheStandardLayoutAndFindsItAgainWithoutTheNetwork) {
    testing::FakeModelHub hub;
    if (!hub.started()) GTEST_SKIP() << "cannot listen on the loopback interface";
    for (const char* file :
         {"config.json", "generation_config.json", "tokenizer.json", "tokenizer_config.json"})
        hub.addFile(kLight, file, "{}");
    hub.addFile(kLight, "model.safetensors", std::string(4096, 'w'), true);
    hub.addFile(kLight, "README.md", "not needed");
    hub.addFile(kDefault, "config.json", "{}");
    testing::TempDir temp;
    HubLanguageModelStorage storage(temp.path(), hub.endpoint(), false);

    EXPECT_FALSE(storage.installedFolder(kLight));
    std::vector<double> progress;
    auto folder = storage.download(kLight, [&](double f) { progress.push_back(f); }, {});
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_TRUE(LanguageModelCatalog::missingFiles(*folder).empty());
    EXPECT_FALSE(fs::exists(*folder / "README.md"));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(storage.installedFolder(kLight), *folder);

    auto incomplete = storage.download(kDefault, nullptr, {});
    ASSERT_FALSE(incomplete);
    EXPECT_NE(incomplete.error().message.find("model.safetensors"), std::string::npos);
    EXPECT_FALSE(storage.installedFolder(kDefault));
    EXPECT_FALSE(storage.download("../../etc", nullptr, {}));
}

} // namespace
} // namespace talvora
