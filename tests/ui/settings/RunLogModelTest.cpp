#include "ui/settings/RunLogModel.h"

#include "ui/settings/AudioPlayerModel.h"
#include "ui/settings/RunLogFixture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

namespace talvora {
namespace {

class RunLogModelTest : public ::testing::Test {
protected:
    RunLogModelTest() {
        model_ = std::make_unique<RunLogModel>(RunLogModel::Services{
            f_.appState(), f_.windows.app.main, f_.windows.app.dictation.pasteboard, f_.windows.app.alerts,
            f_.windows.audioFilePlayer,
            [this](
                const TestCaseExporter::SavePanelRequest& request) -> std::optional<std::filesystem::path> {
                panels_.push_back(request);
                return exportDestination_;
            },
            f_.data.path()});
    }

    QVariant at(int row, int role) const { return model_->data(model_->index(row), role); }
    QString id(int row) const { return at(row, RunLogModel::IdRole).toString(); }
    int rowOf(const PipelineHistoryItem& item) const {
        for (int row = 0; row < model_->count(); ++row)
            if (id(row) == QString::fromStdString(item.id.string())) return row;
        return -1;
    }
    std::optional<std::string> clipboard() { return f_.windows.app.dictation.pasteboard.plainText(); }

    testing::RunLogFixture f_;
    std::unique_ptr<RunLogModel> model_;
    std::vector<TestCaseExporter::SavePanelRequest> panels_;
    std::optional<std::filesystem::path> exportDestination_;
};

TEST_F(RunLogModelTest, ListsRunsNewestFirstAndFollowsTheController) {
    auto older = testing::RunLogFixture::run(10, "Cleaned", "older", "Older.");
    auto newer = testing::RunLogFixture::run(1, "Cleaned", "newer", "Newer.");
    f_.store({older, newer});
    ASSERT_EQ(model_->count(), 2);
    EXPECT_EQ(at(0, RunLogModel::HeaderTextRole), "Newer.");
    EXPECT_EQ(at(1, RunLogModel::HeaderTextRole), "Older.");
    EXPECT_EQ(model_->caption(), "Stored locally. Only the 20 most recent runs are kept.");

    // A card keeps its state while runs come and go around it.
    model_->toggleExpanded(id(1));
    model_->togglePostProcessingPrompt(id(1));
    auto newest = testing::RunLogFixture::run(0, "Cleaned", "newest", "Newest.");
    f_.store({newest});
    ASSERT_EQ(model_->count(), 3);
    EXPECT_EQ(rowOf(older), 2);
    EXPECT_TRUE(at(2, RunLogModel::ExpandedRole).toBool());
    EXPECT_TRUE(at(2, RunLogModel::ShowPostProcessingPromptRole).toBool());
    EXPECT_FALSE(at(0, RunLogModel::ExpandedRole).toBool());
    // Closing keeps the prompt's state for the next opening.
    model_->toggleExpanded(id(2));
    EXPECT_TRUE(at(2, RunLogModel::ShowPostProcessingPromptRole).toBool());

    // A 21st run pushes the oldest out.
    std::vector<PipelineHistoryItem> more;
    for (int i = 0; i < 18; ++i) more.push_back(testing::RunLogFixture::run(-1 - i, "Cleaned", "x", "X."));
    f_.store(more);
    EXPECT_EQ(model_->count(), 20);
    EXPECT_EQ(rowOf(older), -1);

    // Coming on screen again: every card starts closed.
    model_->toggleExpanded(id(5));
    model_->appeared();
    for (int row = 0; row < model_->count(); ++row) EXPECT_FALSE(at(row, RunLogModel::ExpandedRole).toBool());
}

TEST_F(RunLogModelTest, RowsDescribeTheRun) {
    auto failed = testing::RunLogFixture::run(3, "Error: The model timed out", "", "");
    f_.addAudio(failed);
    auto failedNoAudio = testing::RunLogFixture::run(4, "Error: The model timed out", "raw", "");
    auto dismissed = testing::RunLogFixture::run(5, "Dismissed before transcription", "", "");
    f_.addAudio(dismissed);
    auto plain = testing::RunLogFixture::run(6, "Cleaned", "raw text", "Clean text.");
    plain.customVocabulary = " ,;, ";
    plain.contextPrompt = "The context prompt";
    plain.postProcessingPrompt = "";
    f_.store({failed, failedNoAudio, dismissed, plain});

    struct Expect {
        const PipelineHistoryItem* item;
        bool failed;
        const char* action;
        const char* tooltip;
        const char* header;
        bool canCopy;
        bool hasAudio;
    };
    const Expect cases[] = {
        {&failed, true, "retry", "Retry transcription", "(no transcript)", false, true},
        {&failedNoAudio, true, "none", "", "(no transcript)", true, false},
        {&dismissed, false, "recover", "Recover this dictation", "(no transcript)", false, true},
        {&plain, false, "none", "", "Clean text.", true, false},
    };
    for (const auto& c : cases) {
        const int row = rowOf(*c.item);
        SCOPED_TRACE(c.item->postProcessingStatus);
        ASSERT_GE(row, 0);
        EXPECT_EQ(at(row, RunLogModel::IsFailedRole).toBool(), c.failed);
        EXPECT_EQ(at(row, RunLogModel::RecoveryActionRole).toString(), c.action);
        EXPECT_EQ(at(row, RunLogModel::RecoveryTooltipRole).toString(), c.tooltip);
        EXPECT_EQ(at(row, RunLogModel::HeaderTextRole).toString(), c.header);
        EXPECT_EQ(at(row, RunLogModel::CanCopyRole).toBool(), c.canCopy);
        EXPECT_EQ(at(row, RunLogModel::HasAudioRole).toBool(), c.hasAudio);
    }
    // Separators only: no chips, yet the section shows because the stored text is not empty.
    const int row = rowOf(plain);
    EXPECT_TRUE(at(row, RunLogModel::HasVocabularyRole).toBool());
    EXPECT_TRUE(at(row, RunLogModel::VocabularyTermsRole).toStringList().isEmpty());
    EXPECT_EQ(at(row, RunLogModel::ContextPromptRole).toString(), "The context prompt");
    EXPECT_EQ(at(row, RunLogModel::PostProcessingPromptRole).toString(), "");
    EXPECT_FALSE(at(row, RunLogModel::TimestampTextRole).toString().isEmpty());
}

TEST_F(RunLogModelTest, ScreenshotShowsOnlyWhenTheDataURLHoldsAnImage) {
    // A 1 × 1 PNG.
    const std::string png =
        "data:image/"
        "png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    struct Case {
        std::optional<std::string> url;
        bool shown;
    };
    const Case cases[] = {
        {png, true},
        {std::nullopt, false},
        {"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
         false},
        {"data:image/png;base64,bm90IGFuIGltYWdl", false}};
    std::vector<PipelineHistoryItem> items;
    for (const auto& c : cases) {
        auto item = testing::RunLogFixture::run(static_cast<double>(items.size()), "Cleaned", "a", "A.");
        item.contextScreenshotDataURL = c.url;
        items.push_back(item);
    }
    f_.store(items);
    for (size_t i = 0; i < items.size(); ++i) {
        const int row = rowOf(items[i]);
        const QString url = at(row, RunLogModel::ScreenshotUrlRole).toString();
        EXPECT_EQ(!url.isEmpty(), cases[i].shown) << i;
        EXPECT_EQ(!model_->screenshot(id(row)).isNull(), cases[i].shown) << i;
    }
}

TEST_F(RunLogModelTest, CopyButtonsGiveSeparateTimedFeedback) {
    auto item = testing::RunLogFixture::run(1, "Cleaned", "raw words", "Clean words.");
    f_.store({item});
    auto& main = f_.windows.app.main;

    model_->copyTranscript(id(0));
    EXPECT_EQ(clipboard(), "Clean words.");
    EXPECT_TRUE(at(0, RunLogModel::CopiedRole).toBool());
    EXPECT_FALSE(at(0, RunLogModel::CopiedRawRole).toBool());

    main.advance(1.0);
    model_->copyTranscript(id(0)); // within 1.5 s: the time starts again
    main.advance(1.0);
    EXPECT_TRUE(at(0, RunLogModel::CopiedRole).toBool());
    model_->copyRawTranscript(id(0));
    EXPECT_EQ(clipboard(), "raw words");
    main.advance(0.6);
    EXPECT_FALSE(at(0, RunLogModel::CopiedRole).toBool());
    EXPECT_TRUE(at(0, RunLogModel::CopiedRawRole).toBool());
    main.advance(1.0);
    EXPECT_FALSE(at(0, RunLogModel::CopiedRawRole).toBool());

    model_->copyCleanedTranscript(id(0));
    EXPECT_EQ(clipboard(), "Clean words.");
    EXPECT_TRUE(at(0, RunLogModel::CopiedCleanedRole).toBool());
}

TEST_F(RunLogModelTest, HeaderCopyFallsBackToTheRawTranscriptAndNeverCopiesNothing) {
    auto rawOnly = testing::RunLogFixture::run(1, "Cleaned", "only raw", "");
    auto empty = testing::RunLogFixture::run(2, "Cleaned", "", "");
    f_.store({rawOnly, empty});
    model_->copyTranscript(id(rowOf(rawOnly)));
    EXPECT_EQ(clipboard(), "only raw");
    const int writes = f_.windows.app.dictation.pasteboard.writes;
    model_->copyTranscript(id(rowOf(empty)));
    model_->copyCleanedTranscript(id(rowOf(rawOnly)));
    EXPECT_EQ(f_.windows.app.dictation.pasteboard.writes, writes);
    EXPECT_EQ(clipboard(), "only raw");
    EXPECT_FALSE(at(rowOf(empty), RunLogModel::CopiedRole).toBool());
}

TEST_F(RunLogModelTest, RecoveryButtonRetriesFailedRunsAndRecoversDismissedOnes) {
    auto failed = testing::RunLogFixture::run(1, "Error: timed out", "", "");
    auto dismissed = testing::RunLogFixture::run(2, "Dismissed before transcription", "", "");
    // The audio names are ours but the files are gone: each operation ends at once with its own report.
    failed.audioFileName = SavedAudioFileName::make(Uuid::random());
    dismissed.audioFileName = SavedAudioFileName::make(Uuid::random());
    f_.store({failed, dismissed});

    model_->performRecovery(id(rowOf(dismissed)));
    EXPECT_EQ(f_.appState().recoveryErrorsByItemID().at(dismissed.id),
              "The saved audio for this dictation is missing.");
    EXPECT_EQ(f_.appState().errorMessage(), std::nullopt);

    model_->performRecovery(id(rowOf(failed)));
    EXPECT_EQ(f_.appState().errorMessage(), "Audio file not found for retry.");
    EXPECT_FALSE(f_.appState().recoveryErrorsByItemID().contains(failed.id));
}

TEST_F(RunLogModelTest, RetryingFollowsTheRunsId) {
    auto a = testing::RunLogFixture::run(1, "Error: x", "", "");
    auto b = testing::RunLogFixture::run(2, "Error: y", "", "");
    f_.store({a, b});
    int changes = 0;
    QObject::connect(model_.get(), &QAbstractItemModel::dataChanged,
                     [&](auto&, auto&, const QList<int>& roles) {
                         if (roles.contains(RunLogModel::IsRetryingRole)) ++changes;
                     });
    f_.appState().retryingItemIDs.set({a.id});
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(at(rowOf(a), RunLogModel::IsRetryingRole).toBool());
    EXPECT_FALSE(at(rowOf(b), RunLogModel::IsRetryingRole).toBool());
    // A click while the run is being retried is ignored.
    model_->performRecovery(id(rowOf(a)));
    EXPECT_EQ(f_.appState().errorMessage(), std::nullopt);
    f_.appState().retryingItemIDs.set({});
    EXPECT_FALSE(at(rowOf(a), RunLogModel::IsRetryingRole).toBool());
}

TEST_F(RunLogModelTest, DeleteAndClearGoThroughTheControllerAndTakeTheAudio) {
    auto a = testing::RunLogFixture::run(1, "Cleaned", "a", "A.");
    auto b = testing::RunLogFixture::run(2, "Cleaned", "b", "B.");
    const auto audioA = f_.addAudio(a);
    const auto audioB = f_.addAudio(b);
    f_.store({a, b});
    const auto folder = *f_.appState().audioStorageDirectory();

    // Delete stops the run's sound with its card (the view destroys the player) and removes the file.
    model_->toggleExpanded(id(rowOf(a)));
    model_->deleteRun(id(rowOf(a)));
    EXPECT_EQ(model_->count(), 1);
    EXPECT_EQ(rowOf(a), -1);
    EXPECT_FALSE(std::filesystem::exists(folder / audioA));

    // Clearing stops the sound that plays and empties the store and the audio folder.
    std::unique_ptr<QObject> player(model_->makePlayer(id(0)));
    QMetaObject::invokeMethod(player.get(), "togglePlayback");
    ASSERT_TRUE(player->property("isPlaying").toBool());
    int countChanges = 0;
    QObject::connect(model_.get(), &RunLogModel::countChanged, [&] { ++countChanges; });
    model_->clearHistory();
    EXPECT_FALSE(player->property("isPlaying").toBool());
    EXPECT_EQ(f_.windows.audioFilePlayer.playingCount(), 0);
    EXPECT_EQ(model_->count(), 0);
    EXPECT_EQ(countChanges, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / audioB));
    EXPECT_TRUE(f_.appState().pipelineHistoryStore().loadAllHistory()->empty());
}

TEST_F(RunLogModelTest, PlayersShareOneSoundAndStopWhenThePageGoes) {
    auto a = testing::RunLogFixture::run(1, "Cleaned", "a", "A.");
    auto b = testing::RunLogFixture::run(2, "Cleaned", "b", "B.");
    f_.addAudio(a, 75);
    f_.addAudio(b, 3);
    auto hostile = testing::RunLogFixture::run(3, "Cleaned", "c", "C.");
    f_.store({a, b});
    // The store refuses such a name; a damaged list could still carry one.
    hostile.audioFileName = "../../etc/passwd";
    auto list = f_.appState().pipelineHistory();
    list.push_back(hostile);
    f_.appState().pipelineHistory.set(list);

    std::unique_ptr<QObject> first(model_->makePlayer(id(rowOf(a))));
    std::unique_ptr<QObject> second(model_->makePlayer(id(rowOf(b))));
    QMetaObject::invokeMethod(first.get(), "appeared");
    EXPECT_EQ(first->property("timeText").toString(), "0:00 / 1:15");
    QMetaObject::invokeMethod(first.get(), "togglePlayback");
    QMetaObject::invokeMethod(second.get(), "togglePlayback");
    EXPECT_FALSE(first->property("isPlaying").toBool());
    EXPECT_TRUE(second->property("isPlaying").toBool());
    model_->disappeared();
    EXPECT_FALSE(second->property("isPlaying").toBool());
    EXPECT_EQ(f_.windows.audioFilePlayer.playingCount(), 0);

    // A stored name that is not one of ours is never joined to the folder: that player plays nothing.
    std::unique_ptr<QObject> third(model_->makePlayer(id(rowOf(hostile))));
    QMetaObject::invokeMethod(third.get(), "togglePlayback");
    EXPECT_FALSE(third->property("isPlaying").toBool());
    EXPECT_EQ(f_.windows.audioFilePlayer.playbacks.size(), 2u);
}

TEST_F(RunLogModelTest, ExportAsksWhereAndWritesTheArchive) {
    auto item = testing::RunLogFixture::run(1, "Cleaned", "raw", "Clean.");
    f_.addAudio(item);
    f_.store({item});

    // Cancelled: nothing is written.
    model_->exportRun(id(0));
    ASSERT_EQ(panels_.size(), 1u);
    EXPECT_EQ(panels_[0].title, "Export Test Case");
    EXPECT_EQ(panels_[0].nameFieldValue.rfind("talvora-case-", 0), 0u);
    EXPECT_EQ(f_.windows.app.main.pendingCount(), 0u);

    exportDestination_ = f_.data / "case.zip";
    model_->exportRun(id(0));
    ASSERT_TRUE(f_.windows.app.main.waitForPosted());
    EXPECT_TRUE(std::filesystem::exists(*exportDestination_));
    EXPECT_TRUE(f_.windows.app.alerts.shown.empty());

    // A failure is reported by the exporter's alert.
    exportDestination_ = f_.data / "missing-folder" / "case.zip";
    std::filesystem::remove(f_.data / "audio" / *item.audioFileName);
    model_->exportRun(id(0));
    ASSERT_TRUE(f_.windows.app.main.waitForPosted());
    ASSERT_EQ(f_.windows.app.alerts.shown.size(), 1u);
    EXPECT_EQ(f_.windows.app.alerts.shown[0].message, "Export Failed");
}

} // namespace
} // namespace talvora
