#include "Transcription/LocalModelStore.h"

#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ID = TranscriptionEngineID;
using Phase = ModelPreparationProgress::Phase;
using testing::writeFile;

class LocalModelStoreTest : public ::testing::Test {
protected:
    testing::TempDir temp;
    SettingsStore defaults;
    LocalModelStore store{defaults, LocalModelPaths(temp / "data")};
    int changes = 0;
    Connection counting = store.changed.connect([this] { ++changes; });

    const LocalModel& small() const { return LocalModelCatalog::whisperModels()[1]; }
    const LocalModel& parakeet() const { return LocalModelCatalog::parakeetModels()[0]; }
    fs::path engineFolder(ID engine) {
        auto folder = store.paths().modelDirectory(engine);
        EXPECT_TRUE(folder);
        return *folder;
    }
};

TEST_F(LocalModelStoreTest, SelectStoresTheVariantUncheckedAndSignals) {
    store.select("openai_whisper-base", ID::Whisper);
    EXPECT_EQ(defaults.stringValue("whisper_model_variant"), "openai_whisper-base");
    EXPECT_EQ(LocalModelSelection::selectedVariant(ID::Whisper, defaults), "openai_whisper-base");
    EXPECT_EQ(changes, 1);

    store.select("no-such-model", ID::Whisper);
    EXPECT_EQ(defaults.stringValue("whisper_model_variant"), "no-such-model");
    EXPECT_EQ(LocalModelSelection::selectedVariant(ID::Whisper, defaults), "openai_whisper-small");
}

TEST_F(LocalModelStoreTest, ReportFilesProgressUnderTheModelKeyAndReadyRemovesIt) {
    ModelPreparationProgress downloading{Phase::Downloading, 0.25, "Downloading openai_whisper-small"};
    store.report(downloading, small());
    ASSERT_EQ(store.preparing().size(), 1u);
    EXPECT_EQ(store.preparing().at("whisper/openai_whisper-small"), downloading);

    ModelPreparationProgress failed{Phase::Failed, std::nullopt, "It broke."};
    store.report(failed, small());
    EXPECT_EQ(store.preparing().at("whisper/openai_whisper-small"), failed);

    store.report({Phase::Loading, std::nullopt, ""}, parakeet());
    EXPECT_EQ(store.preparing().size(), 2u);

    // Ready removes the key and refreshes the disk usage (also for a model with no entry).
    writeFile(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights", std::string(64 * 1024, 'w'));
    store.diskUsageBytes.set(-1);
    int usageUpdates = 0;
    Connection usage = store.diskUsageBytes.observe([&](const std::int64_t&) { ++usageUpdates; });
    store.report({Phase::Ready, 1.0, ""}, small());
    EXPECT_EQ(store.preparing().count("whisper/openai_whisper-small"), 0u);
    EXPECT_EQ(store.preparing().count("parakeet/v3"), 1u);
    EXPECT_GE(store.diskUsageBytes(), 64 * 1024);

    store.diskUsageBytes.set(-1);
    store.report({Phase::Ready, 1.0, ""}, LocalModelCatalog::whisperModels()[0]);
    EXPECT_GE(store.diskUsageBytes(), 64 * 1024);
    EXPECT_EQ(usageUpdates, 3);
}

TEST_F(LocalModelStoreTest, RemoveDeletesTheModelFolderAndItsEntry) {
    fs::path folder = engineFolder(ID::Parakeet) / "nested" / "parakeet-tdt-0.6b-v3";
    writeFile(folder / "model.bin", std::string(64 * 1024, 'p'));
    writeFile(engineFolder(ID::Whisper) / "openai_whisper-small" / "weights", std::string(64 * 1024, 'w'));
    store.report({Phase::Failed, std::nullopt, "Parakeet is not available on this computer."}, parakeet());
    store.report({Phase::Downloading, std::nullopt, ""}, small());
    changes = 0;

    auto removed = store.remove(parakeet());
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(engineFolder(ID::Parakeet) / "nested"));
    EXPECT_EQ(store.preparing().count("parakeet/v3"), 0u);
    EXPECT_EQ(store.preparing().count("whisper/openai_whisper-small"), 1u);
    EXPECT_GE(store.diskUsageBytes(), 64 * 1024);
    EXPECT_LT(store.diskUsageBytes(), 128 * 1024);
    EXPECT_GT(changes, 0);
}

TEST_F(LocalModelStoreTest, RemovingAModelThatIsNotOnDiskChangesNothing) {
    store.report({Phase::Failed, std::nullopt, "x"}, small());
    store.diskUsageBytes.set(42);
    changes = 0;
    EXPECT_TRUE(store.remove(small()));
    EXPECT_EQ(store.preparing().size(), 1u);
    EXPECT_EQ(store.diskUsageBytes(), 42);
    EXPECT_EQ(changes, 0);
}

TEST_F(LocalModelStoreTest, RemoveDownloadsLeavesOnlyTheMarkerAndKeepsProgress) {
    fs::path folder = engineFolder(ID::Whisper);
    writeFile(folder / "openai_whisper-small" / "weights", "w");
    writeFile(folder / ".cache" / "tokenizer.json", "t");
    writeFile(folder / "loose", "l");
    writeFile(engineFolder(ID::Parakeet) / "parakeet-tdt-0.6b-v3" / "model", "p");
    store.report({Phase::Downloading, std::nullopt, ""}, small());
    store.diskUsageBytes.set(-1);

    ASSERT_TRUE(store.removeDownloads(ID::Whisper));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{LocalModelPaths::kMarkerFileName});
    EXPECT_EQ(testing::readFile(folder / LocalModelPaths::kMarkerFileName), "1");
    EXPECT_TRUE(fs::exists(engineFolder(ID::Parakeet) / "parakeet-tdt-0.6b-v3" / "model"));
    EXPECT_EQ(store.preparing().size(), 1u);
    EXPECT_GE(store.diskUsageBytes(), 0);
}

TEST_F(LocalModelStoreTest, RemoveDownloadsPassesOnAnUnusableEngineFolder) {
    writeFile(temp / "data" / "Talvora" / "Models" / "whisper", "a file the user put here");
    auto removed = store.removeDownloads(ID::Whisper);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().domain, LocalModelFileError::kDomain);
    EXPECT_EQ(testing::readFile(temp / "data" / "Talvora" / "Models" / "whisper"),
              "a file the user put here");
}

// Makes a file impossible to delete while it lives: a read-only folder stops a normal user, the immutable
// flag stops the superuser.
class DeletionBlocker {
public:
    explicit DeletionBlocker(const fs::path& file) : file_(file) {
        if (geteuid() != 0) {
            fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            active_ = true;
        } else {
            active_ = setImmutable(true);
        }
    }
    ~DeletionBlocker() {
        if (!active_) return;
        if (geteuid() != 0) {
            fs::permissions(file_.parent_path(), fs::perms::owner_all);
        } else {
            setImmutable(false);
        }
    }
    bool active() const { return active_; }

private:
    bool setImmutable(bool on) {
        int fd = ::open(file_.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }
    fs::path file_;
    bool active_ = false;
};

TEST_F(LocalModelStoreTest, AFailedDeletionIsReportedAndChangesNoState) {
    fs::path weights = engineFolder(ID::Whisper) / "openai_whisper-small" / "weights";
    writeFile(weights, "w");
    store.report({Phase::Failed, std::nullopt, "x"}, small());
    store.diskUsageBytes.set(42);
    changes = 0;
    DeletionBlocker blocker(weights);
    if (!blocker.active()) GTEST_SKIP() << "this file system cannot refuse a deletion to the superuser";

    auto removed = store.remove(small());
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().domain, LocalModelFileError::kDomain);
    EXPECT_NE(removed.error().message.find("openai_whisper-small"), std::string::npos);
    EXPECT_TRUE(fs::exists(weights));
    EXPECT_EQ(store.preparing().size(), 1u);
    EXPECT_EQ(store.diskUsageBytes(), 42);
    EXPECT_EQ(changes, 0);

    // The same for emptying the engine folder: the first failure stops it and is reported.
    auto emptied = store.removeDownloads(ID::Whisper);
    ASSERT_FALSE(emptied);
    EXPECT_EQ(store.diskUsageBytes(), 42);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace talvora
