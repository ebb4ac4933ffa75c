#include "KeldrinCore/ModelManager.h"
#include "KeldrinCore/KeldrinCoreError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace talvora::keldrin {
namespace {

using ::testing::ElementsAre;
using Transition = std::pair<ModelState, ModelState>;

// A loader whose answers each test scripts; resolveModels can be held until the test lets it go.
class ScriptedLoader : public ModelLoader {
public:
    std::optional<std::string> folder;
    Result<std::string, Error> resolveResult = std::string("/models/resolved");
    Result<void, Error> loadResult;
    std::atomic<int> resolveCalls{0};
    std::atomic<int> loadCalls{0};
    std::atomic<int> unloadCalls{0};
    std::vector<std::pair<std::string, bool>> loads;

    std::optional<std::string> modelFolder() const override { return folder; }
    Result<std::string, Error> resolveModels(const ModelDownloader&, const ProgressHandler&) override {
        ++resolveCalls;
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        return resolveResult;
    }
    Result<void, Error> load(const std::string& path, bool prewarm) override {
        ++loadCalls;
        loads.emplace_back(path, prewarm);
        return loadResult;
    }
    void unload() override { ++unloadCalls; }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        entered_ = false;
    }
    void waitUntilResolving() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool entered_ = false;
};

class ModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.setModelStateCallback(
            [this](ModelState from, ModelState to) { transitions.emplace_back(from, to); });
    }
    std::shared_ptr<ScriptedLoader> loader = std::make_shared<ScriptedLoader>();
    ModelManager manager{loader, std::make_shared<ModelDownloader>("http://127.0.0.1:1", "org/repo",
                                                                   std::nullopt, "main", false)};
    std::vector<Transition> transitions;
};

TEST_F(ModelManagerTest, LoadFromUnloadedDownloadsFirst) {
    ASSERT_TRUE(manager.loadModels());
    EXPECT_THAT(transitions, ElementsAre(Transition{ModelState::unloaded, ModelState::downloading},
                                         Transition{ModelState::downloading, ModelState::downloaded},
                                         Transition{ModelState::downloaded, ModelState::loading},
                                         Transition{ModelState::loading, ModelState::loaded}));
    EXPECT_EQ(manager.modelPath(), std::filesystem::path("/models/resolved"));
    EXPECT_THAT(loader->loads, ElementsAre(std::pair<std::string, bool>{"/models/resolved", false}));
    EXPECT_TRUE(manager.isLoaded());
    // Loading again does nothing.
    ASSERT_TRUE(manager.loadModels());
    EXPECT_EQ(loader->loadCalls, 1);
}

TEST_F(ModelManagerTest, LoaderFolderSkipsResolving) {
    loader->folder = "/given";
    ASSERT_TRUE(manager.downloadModels());
    EXPECT_EQ(loader->resolveCalls, 0);
    EXPECT_EQ(manager.modelPath(), std::filesystem::path("/given"));
    EXPECT_THAT(transitions, ElementsAre(Transition{ModelState::unloaded, ModelState::downloaded}));
}

TEST_F(ModelManagerTest, PrewarmThenLoadAndWrongStates) {
    ASSERT_TRUE(manager.prewarmModels());
    EXPECT_EQ(manager.modelState(), ModelState::prewarmed);
    EXPECT_FALSE(manager.isAvailable());
    ASSERT_TRUE(manager.prewarmModels()); // already prewarmed
    ASSERT_TRUE(manager.loadModels());
    EXPECT_THAT(loader->loads, ElementsAre(std::pair<std::string, bool>{"/models/resolved", true},
                                           std::pair<std::string, bool>{"/models/resolved", false}));
    auto prewarmLoaded = manager.prewarmModels();
    ASSERT_FALSE(prewarmLoaded);
    EXPECT_EQ(prewarmLoaded.error(),
              KeldrinCoreError::invalidConfiguration("Cannot prewarm in state: Loaded"));
    EXPECT_EQ(manager.modelState(), ModelState::loaded);

    transitions.clear();
    manager.unloadModels();
    EXPECT_THAT(transitions, ElementsAre(Transition{ModelState::loaded, ModelState::unloading},
                                         Transition{ModelState::unloading, ModelState::unloaded}));
    EXPECT_EQ(loader->unloadCalls, 1);
    EXPECT_EQ(manager.modelPath(), std::filesystem::path("/models/resolved"));
}

TEST_F(ModelManagerTest, UnloadOnlyFromPrewarmedOrLoaded) {
    ASSERT_TRUE(manager.downloadModels());
    transitions.clear();
    manager.unloadModels();
    EXPECT_TRUE(transitions.empty());
    EXPECT_EQ(loader->unloadCalls, 0);
    EXPECT_TRUE(manager.isAvailable());
}

TEST_F(ModelManagerTest, FailuresReturnToUnloadedAndKeepThePath) {
    ASSERT_TRUE(manager.downloadModels());
    loader->loadResult = fail(Error("Runtime", 7, "bad weights"));
    auto failed = manager.loadModels();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "bad weights");
    EXPECT_EQ(manager.modelState(), ModelState::unloaded);
    EXPECT_EQ(manager.modelPath(), std::filesystem::path("/models/resolved"));

    // The next load starts with a download again; a failing download leaves the old path.
    loader->resolveResult = fail(Error("Net", 1, "offline"));
    auto download = manager.loadModels();
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().message, "offline");
    EXPECT_EQ(loader->resolveCalls, 2);
    EXPECT_EQ(manager.modelState(), ModelState::unloaded);
    EXPECT_EQ(manager.modelPath(), std::filesystem::path("/models/resolved"));
}

TEST_F(ModelManagerTest, CallsDuringADownloadInProgress) {
    // First download under way, no path yet: a load has no path to work with.
    loader->hold();
    std::thread downloading([&] { (void)manager.downloadModels(); });
    loader->waitUntilResolving();
    auto load = manager.loadModels();
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().message,
              "No model path available. Call downloadModels() first, or provide modelFolder.");
    // Another download returns at once instead of waiting.
    EXPECT_TRUE(manager.downloadModels());
    EXPECT_EQ(loader->resolveCalls, 1);
    loader->release();
    downloading.join();
    EXPECT_EQ(manager.modelState(), ModelState::downloaded);

    // A later download with a path already known: the load names the state it cannot work in.
    loader->loadResult = fail(Error("Runtime", 1, "no"));
    ASSERT_FALSE(manager.loadModels()); // back to unloaded, path kept
    loader->hold();
    std::thread again([&] { (void)manager.downloadModels(); });
    loader->waitUntilResolving();
    auto busy = manager.loadModels();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), KeldrinCoreError::invalidConfiguration("Cannot load in state: Downloading"));
    loader->release();
    again.join();
}

TEST_F(ModelManagerTest, ConcurrentEnsureCallsShareOneLoad) {
    loader->hold();
    Result<void, Error> first, second;
    std::thread a([&] { first = manager.ensureModelsLoaded(); });
    loader->waitUntilResolving();
    std::thread b([&] { second = manager.ensureModelsLoaded(); });
    while (manager.waitingCallers() < 1) std::this_thread::yield();
    loader->release();
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(loader->resolveCalls, 1);
    EXPECT_EQ(loader->loadCalls, 1);
    // Loaded: returns at once.
    ASSERT_TRUE(manager.ensureModelsLoaded());
    EXPECT_EQ(loader->loadCalls, 1);
}

TEST_F(ModelManagerTest, JoinedCallersSeeTheSameFailureAndTheNextCallStartsAfresh) {
    loader->loadResult = fail(Error("Runtime", 3, "cannot map weights"));
    loader->hold();
    Result<void, Error> first, second;
    std::thread a([&] { first = manager.ensureModelsLoaded(); });
    loader->waitUntilResolving();
    std::thread b([&] { second = manager.ensureModelsLoaded(); });
    while (manager.waitingCallers() < 1) std::this_thread::yield();
    loader->release();
    a.join();
    b.join();
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_EQ(first.error(), second.error());
    EXPECT_EQ(loader->loadCalls, 1);

    loader->loadResult = {};
    ASSERT_TRUE(manager.ensureModelsLoaded());
    EXPECT_EQ(loader->resolveCalls, 2);
    EXPECT_TRUE(manager.isLoaded());
}

} // namespace
} // namespace talvora::keldrin
