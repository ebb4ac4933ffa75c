#include "ui/settings/RunLogFixture.h"
#include "ui/settings/SettingsPageTestSupport.h"

#include <gtest/gtest.h>

#include <QQmlProperty>

#include <set>

namespace talvora {
namespace {

using testing::RunLogFixture;
using testing::SettingsPage;

// A small PNG (48 × 30).
const std::string kScreenshot =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAADAAAAAeCAIAAADlxgqWAAAKzklEQVR4nA3OscqyCgCA4XM5/"
    "9DQ0NDQ0NDQ0NDQ0NDQ0NDQkCD4IgmCIQmCIQVCIQmCIQmCIQmCIQUODQ0NDQ0NXcj5nit4/"
    "vtHVaOqUzWomlQtqjZVh6pL1aPqUw2ohlQjqjHVhGpKNaOaU4lUUC2oVKol1YrKpFpTbagcqj3VgcqnOlKdqGKqM9WFKqe6Ut2oKqoH1"
    "ZPqRfWm+lB9qX5U//"
    "3jXuNe597g3uTe4t7m3uHe5d7j3uc+4D7kPuI+5j7hPuU+4z7nLnKH+4K7yn3JfcXd5L7mvuHucN9zP3D3uR+5n7jH3M/"
    "cL9xz7lfuN+4V9wf3J/cX9zf3D/cv9x/"
    "3v1BZo6xTNiiblC3KNmWHskvZo+"
    "xTDiiHlCPKMeWEcko5o5xTipRQLihVyiXlitKkXFNuKB3KPeWB0qc8Up4oY8oz5YUyp7xS3igrygflk/JF+ab8UH4pf5R/"
    "oaJGUadoUDQpWhRtig5Fl6JH0acYUAwpRhRjignFlGJGMacQKaBYUKgUS4oVhUmxpthQOBR7igOFT3GkOFHEFGeKC0VOcaW4UVQUD4on"
    "xYviTfGh+FL8KP5CeY28Tt4gb5K3yNvkHfIueY+8Tz4gH5KPyMfkE/Ip+Yx8Ti6SQ74gV8mX5Ctyk3xNviF3yPfkB3Kf/Eh+Io/"
    "Jz+QX8pz8Sn4jr8gf5E/yF/mb/EP+Jf+R/"
    "4WyGlmdrEHWJGuRtck6ZF2yHlmfbEA2JBuRjckmZFOyGdmcTCSDbEGmki3JVmQm2ZpsQ+"
    "aQ7ckOZD7ZkexEFpOdyS5kOdmV7EZWkT3InmQvsjfZh+"
    "xL9iP7C6U10jppg7RJ2iJtk3ZIu6Q90j7pgHRIOiIdk05Ip6Qz0jmpSArpglQlXZKuSE3SNemG1CHdkx5IfdIj6Yk0Jj2TXkhz0ivpjb"
    "QifZA+SV+kb9IP6Zf0R/"
    "oXSmokdZIGSZOkRdIm6ZB0SXokfZIByZBkRDImmZBMSWYkcxKRBJIFiUqyJFmRmCRrkg2JQ7InOZD4JEeSE0lMcia5kOQkV5IbSUXyIH"
    "mSvEjeJB+"
    "SL8mP5C8U14jrxA3iJnGLuE3cIe4S94j7xAPiIfGIeEw8IZ4Sz4jnxCIxxAtilXhJvCI2idfEG2KHeE98IPaJj8Qn4pj4THwhzomvxDf"
    "iivhB/CR+Eb+JP8Rf4h/"
    "xXyiqEdWJGkRNohZRm6hD1CXqEfWJBkRDohHRmGhCNCWaEc2JRCKIFkQq0ZJoRWQSrYk2RA7RnuhA5BMdiU5EMdGZ6EKUE12JbkQV0YP"
    "oSfQiehN9iL5EP6K/"
    "UFgjrBM2CJuELcI2YYewS9gj7BMOCIeEI8Ix4YRwSjgjnBOKhBAuCFXCJeGK0CRcE24IHcI94YHQJzwSnghjwjPhhTAnvBLeCCvCB+"
    "GT8EX4JvwQfgl/"
    "hH+"
    "hoEZQJ2gQNAlaBG2CDkGXoEfQJxgQDAlGBGOCCcGUYEYwJxAJIFgQqARLghWBSbAm2BA4BHuCA4FPcCQ4EcQEZ4ILQU5wJbgRVAQPgif"
    "Bi+BN8CH4EvwI/kJ+Db+O38Bv4rfw2/gd/C5+D7+PP8Af4o/wx/gT/Cn+DH+OL+KDv8BX8Zf4K3wTf42/wXfw9/gHfB//iH/Cj/"
    "HP+Bf8HP+Kf8Ov8B/4T/wX/hv/g//F/+H/"
    "hbwaXh2vgdfEa+G18Tp4XbweXh9vgDfEG+GN8SZ4U7wZ3hxPxANvgafiLfFWeCbeGm+D5+"
    "Dt8Q54Pt4R74QX453xLng53hXvhlfhPfCeeC+8N94H74v3w/"
    "sLuTXcOm4Dt4nbwm3jdnC7uD3cPu4Ad4g7wh3jTnCnuDPcOa6IC+4CV8Vd4q5wTdw17gbXwd3jHnB93CPuCTfGPeNecHPcK+"
    "4Nt8J94D5xX7hv3A/uF/"
    "eH+"
    "xfa1djV2TXYNdm12LXZddh12fXY9dkN2A3ZjdiN2U3YTdnN2M3Ziexgt2CnsluyW7Ez2a3Zbdg57PbsDux8dkd2J3YxuzO7C7uc3ZXdj"
    "V3F7sHuye7F7s3uw+7L7sfuL+"
    "TUcOo4DZwmTgunjdPB6eL0cPo4A5whzghnjDPBmeLMcOY4Ig44CxwVZ4mzwjFx1jgbHAdnj3PA8XGOOCecGOeMc8HJca44N5wK54HzxH"
    "nhvHE+OF+"
    "cH85faFtjW2fbYNtk22LbZtth22XbY9tnO2A7ZDtiO2Y7YTtlO2M7Zyuyhe2Crcp2yXbF1mS7Zrth67Ddsz2w9dke2Z7YxmzPbC9sc7Z"
    "Xtje2FdsH2yfbF9s32w/"
    "bL9sf27+QXcOuYzewm9gt7DZ2B7uL3cPuYw+wh9gj7DH2BHuKPcOeY4vYYC+wVewl9grbxF5jb7Ad7D32AdvHPmKfsGPsM/"
    "YFO8e+Yt+wK+wH9hP7hf3G/mB/sX/"
    "YfyGrhlXHamA1sVpYbawOVherh9XHGmANsUZYY6wJ1hRrhjXHErHAWmCpWEusFZaJtcbaYDlYe6wDlo91xDphxVhnrAtWjnXFumFVWA+"
    "sJ9YL6431wfpi/bD+QmYNs47ZwGxitjDbmB3MLmYPs485wBxijjDHmBPMKeYMc44pYoK5wFQxl5grTBNzjbnBdDD3mAdMH/"
    "OIecKMMc+YF8wc84p5w6wwH5hPzBfmG/"
    "OD+cX8Yf6FjBpGHaOB0cRoYbQxOhhdjB5GH2OAMcQYYYwxJhhTjBnGHEPEAGOBoWIsMVYYJsYaY4PhYOwxDhg+"
    "xhHjhBFjnDEuGDnGFeOGUWE8MJ4YL4w3xgfji/HD+AvpNfQ6egO9id5Cb6N30LvoPfQ++gB9iD5CH6NP0KfoM/"
    "Q5uogO+gJdRV+ir9BN9DX6Bt1B36Mf0H30I/oJPUY/o1/Qc/Qr+g29Qn+gP9Ff6G/0D/oX/"
    "Yf+F9JqaHW0BloTrYXWRuugddF6aH20AdoQbYQ2RpugTdFmaHM0EQ20BZqKtkRboZloa7QNmoO2Rzug+"
    "WhHtBNajHZGu6DlaFe0G1qF9kB7or3Q3mgftC/"
    "aD+0vpNZQ66gN1CZqC7WN2kHtovZQ+6gD1CHqCHWMOkGdos5Q56giKqgLVBV1ibpCNVHXqBtUB3WPekD1UY+"
    "oJ9QY9Yx6Qc1Rr6g31Ar1gfpEfaG+UT+"
    "oX9Qf6l9IqaHUURooTZQWShulg9JF6aH0UQYoQ5QRyhhlgjJFmaHMUUQUUBYoKsoSZYVioqxRNigOyh7lgOKjHFFOKDHKGeWCkqNcUW4"
    "oFcoD5YnyQnmjfFC+KD+Uv5BcQ64jN5CbyC3kNnIHuYvcQ+4jD5CHyCPkMfIEeYo8Q54ji8ggL5BV5CXyCtlEXiNvkB3kPfIB2Uc+Ip+"
    "QY+Qz8gU5R74i35Ar5AfyE/mF/Eb+IH+Rf8h/"
    "IamGVEdqIDWRWkhtpA5SF6mH1EcaIA2RRkhjpAnSFGmGNEcSkUBaIKlIS6QVkom0RtogOUh7pAOSj3REOiHFSGekC1KOdEW6IVVID6Qn"
    "0gvpjfRB+iL9kP5CYg2xjthAbCK2ENuIHcQuYg+"
    "xjzhAHCKOEMeIE8Qp4gxxjigigrhAVBGXiCtEE3GNuEF0EPeIB0Qf8Yh4QowRz4gXxBzxinhDrBAfiE/EF+Ib8YP4Rfwh/"
    "oWEGkIdoYHQRGghtBE6CF2EHkIfYYAwRBghjBEmCFOEGcIcQUQAYYGgIiwRVggmwhphg+"
    "Ag7BEOCD7CEeGEECOcES4IOcIV4YZQITwQnggvhDfCB+GL8EP4H69nBZjJ5lDcAAAAAElFTkSuQmCC";

class RunLogViewTest : public ::testing::Test {
protected:
    void addSampleRuns() {
        failed_ = RunLogFixture::run(2, "Error: The transcription model did not answer in time", "", "");
        f_.addAudio(failed_, 4);
        dismissed_ = RunLogFixture::run(8, "Dismissed before transcription", "", "");
        f_.addAudio(dismissed_, 12);
        ordinary_ = RunLogFixture::run(30, "Smart cleanup applied", "um so the kubernetes deploy is uh done",
                                       "The Kubernetes deploy is done.");
        ordinary_.customVocabulary =
            "alpha, beta;gamma\n delta , Kubernetes, Grafana dashboards, SRE on-call";
        ordinary_.contextPrompt = "Application: Terminal\nWindow: deploy.sh";
        ordinary_.contextSummary = "Terminal, deploy.sh";
        ordinary_.contextScreenshotDataURL = kScreenshot;
        ordinary_.postProcessingPrompt = "Clean up the transcript. Keep the speaker's meaning.";
        f_.addAudio(ordinary_, 75);
        noAudio_ = RunLogFixture::run(60, "Error: The microphone stopped", "partial words", "");
        f_.store({failed_, dismissed_, ordinary_, noAudio_});
    }
    QQuickItem* card(SettingsPage& page, const PipelineHistoryItem& item) {
        for (QQuickItem* c : page.all("runCard"))
            if (c->property("runId").toString() == QString::fromStdString(item.id.string())) return c;
        return nullptr;
    }

    testing::QtWarnings warnings_;
    RunLogFixture f_;
    PipelineHistoryItem failed_, dismissed_, ordinary_, noAudio_;
};

TEST_F(RunLogViewTest, EmptyHistoryShowsOnlyTheHint) {
    SettingsPage page(f_.windows.services(), "RunLogView.qml");
    EXPECT_TRUE(SettingsPage::shown(page.withText("No runs yet. Use dictation to populate history.")));
    EXPECT_TRUE(SettingsPage::shown(page.withText("Stored locally. Only the 20 most recent runs are kept.")));
    EXPECT_FALSE(page.item("clearHistoryButton")->isEnabled());
    EXPECT_FALSE(SettingsPage::shown(page.item("runList")));
    page.picture("settings-run-log-empty.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(RunLogViewTest, ClosedCardsTellWhenWhetherItFailedAndHowItBegins) {
    addSampleRuns();
    SettingsPage page(f_.windows.services(), "RunLogView.qml");
    ASSERT_EQ(page.all("runCard").size(), 4u);
    EXPECT_TRUE(page.item("clearHistoryButton")->isEnabled());

    struct Case {
        const PipelineHistoryItem* item;
        bool failedMark;
        bool recovery;
        const char* tooltip;
        const char* header;
        bool copyEnabled;
    };
    const Case cases[] = {
        {&failed_, true, true, "Retry transcription", "(no transcript)", false},
        {&dismissed_, false, true, "Recover this dictation", "(no transcript)", false},
        {&ordinary_, false, false, "", "The Kubernetes deploy is done.", true},
        {&noAudio_, true, false, "", "(no transcript)", true},
    };
    std::optional<qreal> exportX;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->postProcessingStatus);
        QQuickItem* runCard = card(page, *c.item);
        ASSERT_NE(runCard, nullptr);
        EXPECT_EQ(SettingsPage::shown(page.item("failedMark", runCard)), c.failedMark);
        QQuickItem* recovery = page.item("recoveryButton", runCard);
        EXPECT_EQ(SettingsPage::shown(recovery), c.recovery);
        if (c.recovery) {
            EXPECT_EQ(recovery->property("help").toString(), c.tooltip);
        }
        EXPECT_EQ(page.item("headerTranscript", runCard)->property("text").toString(), c.header);
        EXPECT_EQ(page.item("copyButton", runCard)->isEnabled(), c.copyEnabled);
        // A failed run has a red border.
        const QColor border =
            runCard->property("border").value<QObject*>()->property("color").value<QColor>();
        EXPECT_EQ(border.red() > 200 && border.green() < 100,
                  c.item->postProcessingStatus.starts_with("Error:"));
        // The export, copy and delete icons stand in one column on every card.
        const qreal x = page.item("exportButton", runCard)->mapToScene({0, 0}).x();
        if (exportX) {
            EXPECT_EQ(x, *exportX);
        }
        exportX = x;
        EXPECT_FALSE(SettingsPage::shown(page.item("cardBody", runCard)));
    }
    page.picture("settings-run-log-closed.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(RunLogViewTest, AnOpenCardShowsAudioTermsAndTheThreeSteps) {
    addSampleRuns();
    SettingsPage page(f_.windows.services(), "RunLogView.qml", QSize(720, 900));
    QQuickItem* runCard = card(page, ordinary_);
    page.click(page.item("titleButton", runCard));
    ASSERT_TRUE(SettingsPage::shown(page.item("cardBody", runCard)));

    EXPECT_TRUE(SettingsPage::shown(page.item("audioPlayer", runCard)));
    EXPECT_EQ(page.item("timeText", runCard)->property("text").toString(), "0:00 / 1:15");
    // One chip per term, in order, wrapped inside the card.
    QQuickItem* chips = page.item("vocabularyChips", runCard);
    ASSERT_TRUE(SettingsPage::shown(chips));
    std::vector<QString> terms;
    qreal lastY = 0;
    bool wrapped = false;
    for (QQuickItem* chip : chips->childItems()) {
        if (!chip->property("modelData").isValid()) continue;
        terms.push_back(chip->property("modelData").toString());
        EXPECT_LE(chip->x() + chip->width(), chips->width() + 0.5);
        wrapped = wrapped || chip->y() > lastY;
        lastY = chip->y();
    }
    EXPECT_EQ(terms, (std::vector<QString>{"alpha", "beta", "gamma", "delta", "Kubernetes",
                                           "Grafana dashboards", "SRE on-call"}));
    EXPECT_GT(chips->height(), 0);

    for (const char* title :
         {"Capture Context", "Transcribe Audio", "Post-Process", "Pipeline", "Dictionary Context"})
        EXPECT_TRUE(SettingsPage::shown(page.withText(title, runCard))) << title;
    EXPECT_TRUE(SettingsPage::shown(page.item("contextScreenshot", runCard)));
    EXPECT_EQ(page.item("contextSummary", runCard)->property("text").toString(), "Terminal, deploy.sh");
    EXPECT_TRUE(
        SettingsPage::shown(page.withText("Sent audio to the configured transcription model", runCard)));
    EXPECT_EQ(page.item("processingStatus", runCard)->property("text").toString(), "Smart cleanup applied");

    // Prompts open on their own.
    QQuickItem* postToggle = page.item("postProcessingPromptToggle", runCard);
    EXPECT_FALSE(SettingsPage::shown(page.item("promptText", postToggle)));
    page.click(page.item("promptToggle", postToggle));
    EXPECT_TRUE(SettingsPage::shown(page.item("promptText", postToggle)));
    EXPECT_TRUE(SettingsPage::shown(page.withText("Hide Prompt", postToggle)));
    EXPECT_FALSE(SettingsPage::shown(page.item("promptText", page.item("contextPromptToggle", runCard))));
    EXPECT_EQ(page.item("promptChevron", postToggle)->property("name").toString(), "chevron.up");
    // The disclosure symbol turns a quarter to the right.
    EXPECT_TRUE(testing::processEventsUntil(
        [&] { return page.item("disclosureChevron", runCard)->rotation() == 90; }));
    page.picture("settings-run-log-open.png");

    // Playing, then closing the card, stops the sound at once.
    page.click(page.item("playButton", runCard));
    ASSERT_EQ(f_.windows.audioFilePlayer.playingCount(), 1);
    EXPECT_EQ(page.item("playSymbol", runCard)->property("name").toString(), "stop.fill");
    page.click(page.item("disclosureButton", runCard));
    EXPECT_FALSE(SettingsPage::shown(page.item("cardBody", runCard)));
    EXPECT_EQ(f_.windows.audioFilePlayer.playingCount(), 0);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(RunLogViewTest, ChipsWrapInsideANarrowCard) {
    addSampleRuns();
    SettingsPage page(f_.windows.services(), "RunLogView.qml", QSize(420, 900));
    QQuickItem* runCard = card(page, ordinary_);
    page.click(page.item("titleButton", runCard));
    QQuickItem* chips = page.item("vocabularyChips", runCard);
    ASSERT_TRUE(SettingsPage::shown(chips));
    EXPECT_LE(chips->mapToScene({chips->width(), 0}).x(), runCard->mapToScene({runCard->width(), 0}).x());
    std::set<qreal> rows;
    for (QQuickItem* chip : chips->childItems()) {
        if (!chip->property("modelData").isValid()) continue;
        rows.insert(chip->y());
        EXPECT_LE(chip->x() + chip->width(), chips->width() + 0.5)
            << chip->property("modelData").toString().toStdString();
    }
    EXPECT_GE(rows.size(), 2u);
    page.picture("settings-run-log-narrow.png");
}

TEST_F(RunLogViewTest, DismissedAndRawOnlyRunsShowWhatIsMissing) {
    addSampleRuns();
    SettingsPage page(f_.windows.services(), "RunLogView.qml", QSize(720, 900));
    QQuickItem* dismissed = card(page, dismissed_);
    page.click(page.item("titleButton", dismissed));
    EXPECT_TRUE(SettingsPage::shown(page.item("emptyTranscript", dismissed)));
    EXPECT_FALSE(SettingsPage::shown(page.item("dictionaryContext", dismissed)));
    EXPECT_EQ(page.item("contextSummary", dismissed)->property("text").toString(), "No context captured");
    EXPECT_FALSE(SettingsPage::shown(page.item("cleanedTranscriptBlock", dismissed)));

    QQuickItem* noAudio = card(page, noAudio_);
    page.click(page.item("titleButton", noAudio));
    EXPECT_TRUE(SettingsPage::shown(page.item("noAudio", noAudio)));
    EXPECT_TRUE(SettingsPage::shown(page.item("rawTranscriptBlock", noAudio)));
    page.picture("settings-run-log-dismissed-open.png");

    // The raw block's copy button gives its own feedback.
    page.click(page.item("transcriptCopyButton", page.item("rawTranscriptBlock", noAudio)));
    EXPECT_EQ(f_.windows.app.dictation.pasteboard.plainText(), "partial words");
    EXPECT_EQ(page.item("transcriptCopyButton", page.item("rawTranscriptBlock", noAudio))
                  ->property("help")
                  .toString(),
              "Copied literal transcript");
    EXPECT_EQ(page.item("copyButton", noAudio)->property("help").toString(), "Copy transcript");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(RunLogViewTest, RetrySpinsWhileTheControllerWorks) {
    addSampleRuns();
    SettingsPage page(f_.windows.services(), "RunLogView.qml");
    QQuickItem* failed = card(page, failed_);
    f_.appState().retryingItemIDs.set({failed_.id});
    page.settle();
    EXPECT_TRUE(SettingsPage::shown(page.item("retrySpinner", failed)));
    EXPECT_FALSE(page.item("recoveryButton", failed)->isEnabled());
    EXPECT_FALSE(SettingsPage::shown(page.item("retrySpinner", card(page, dismissed_))));
    f_.appState().retryingItemIDs.set({});
    page.settle();
    EXPECT_FALSE(SettingsPage::shown(page.item("retrySpinner", failed)));
    EXPECT_TRUE(page.item("recoveryButton", failed)->isEnabled());
}

TEST_F(RunLogViewTest, DeletingAndClearingAskFirst) {
    addSampleRuns();
    SettingsPage page(f_.windows.services(), "RunLogView.qml");
    auto history = [&] { return f_.appState().pipelineHistory().size(); };

    // Delete: cancelled, then confirmed.
    page.click(page.item("deleteButton", card(page, ordinary_)));
    QQuickItem* cancel = page.withText("Cancel");
    ASSERT_TRUE(SettingsPage::shown(page.withText("Delete this run?")));
    page.click(cancel);
    EXPECT_EQ(history(), 4u);
    page.click(page.item("deleteButton", card(page, ordinary_)));
    page.click(page.withText("Delete"));
    EXPECT_EQ(history(), 3u);
    // The card fades out.
    EXPECT_TRUE(testing::processEventsUntil([&] { return card(page, ordinary_) == nullptr; }));

    // Clear: asks, then empties the list and disables itself.
    page.click(page.item("clearHistoryButton"));
    ASSERT_TRUE(SettingsPage::shown(page.withText("Clear the run history?")));
    page.windowPicture("settings-run-log-clear-confirmation.png");
    EXPECT_EQ(history(), 3u);
    page.pressKey(Qt::Key_Escape);
    EXPECT_EQ(history(), 3u);
    page.click(page.item("clearHistoryButton"));
    std::vector<QQuickItem*> buttons;
    SettingsPage::findByText(page.view().contentItem(), "Clear History", buttons);
    QQuickItem* confirm = nullptr;
    for (QQuickItem* b : buttons)
        if (b->objectName() == "confirmButton") confirm = b;
    page.click(confirm);
    EXPECT_EQ(history(), 0u);
    EXPECT_TRUE(SettingsPage::shown(page.withText("No runs yet. Use dictation to populate history.")));
    EXPECT_FALSE(page.item("clearHistoryButton")->isEnabled());
}

TEST_F(RunLogViewTest, CardButtonsAreReachableFromTheKeyboard) {
    addSampleRuns();
    SettingsPage page(f_.windows.services(), "RunLogView.qml");
    page.view().requestActivate();
    // A busy display may take a while to hand the window the keyboard.
    ASSERT_TRUE(testing::processEventsUntil([&] { return page.view().isActive(); }, std::chrono::seconds(10)))
        << "the window did not become active";
    auto focusedName = [&] {
        QQuickItem* focused = page.view().activeFocusItem();
        return focused ? focused->objectName() : QString();
    };
    // Tab reaches "Clear History" first, then the first card's buttons in order.
    page.pressKey(Qt::Key_Tab);
    if (focusedName().isEmpty()) page.pressKey(Qt::Key_Tab); // the window took the first press
    std::vector<QString> order{focusedName()};
    for (int i = 0; i < 4; ++i) {
        page.pressKey(Qt::Key_Tab);
        order.push_back(focusedName());
    }
    EXPECT_EQ(order, (std::vector<QString>{"clearHistoryButton", "disclosureButton", "recoveryButton",
                                           "exportButton", "deleteButton"}));
    for (int i = 0; i < 3; ++i) page.pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focusedName(), "disclosureButton");
    page.pressKey(Qt::Key_Return);
    EXPECT_TRUE(SettingsPage::shown(page.item("cardBody", card(page, failed_))));
}

} // namespace
} // namespace talvora
