#include "ui/dashboard/MeetingPlayerViewModel.h"
#include "ui/dashboard/MeetingTranscriptViewModel.h"

#include "Meetings/MeetingAudioController.h"
#include "Meetings/MeetingStore.h"
#include "Transcription/WavFileWriter.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakeAudioFilePlayer.h"
#include "support/TestSupport.h"
#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"

#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::processEventsUntil;
using testing::QtWarnings;

using testing::isShown;

// One of the meeting screen's parts in a window of the test display, on the page's background, given its
// view model.
class PartWindow {
public:
    PartWindow(const char* component, const char* property, QObject* model, QSize size) {
        const auto host = folder_.path() / "Host.qml";
        std::ofstream(host) << "import QtQuick\nimport \"qrc:/ui/kit\"\nimport \"qrc:/ui/dashboard\"\n"
                            << "Rectangle {\n  color: Theme.windowBackground\n  property QtObject model\n  "
                            << component << " {\n    x: 16; y: 16\n    width: parent.width - 32\n    "
                            << "height: parent.height - 32\n    " << property << ": parent.model\n  }\n}\n";
        view_.setResizeMode(QQuickView::SizeRootObjectToView);
        view_.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model)}});
        view_.setSource(QUrl::fromLocalFile(QString::fromStdString(host.string())));
        EXPECT_EQ(view_.status(), QQuickView::Ready) << view_.errors().value(0).toString().toStdString();
        view_.resize(size);
        view_.show();
        EXPECT_TRUE(processEventsUntil([&] { return view_.isExposed(); }));
        settle();
    }
    ~PartWindow() {
        view_.setSource(QUrl());
        QCoreApplication::processEvents();
    }

    QQuickView& view() { return view_; }
    QQuickItem* item(const char* name) {
        return findNamedItem(view_.contentItem(), QString::fromLatin1(name));
    }
    std::vector<QQuickItem*> all(const char* name) {
        std::vector<QQuickItem*> out;
        testing::findNamedItems(view_.contentItem(), QString::fromLatin1(name), out);
        return out;
    }
    // Lets the window lay out and draw what changed.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        testing::drawFrames(view_, 1, std::chrono::seconds(1));
    }
    // Real pointer events at a point of an item.
    void mouse(QEvent::Type type, QQuickItem* target, QPointF at) {
        const QPointF scene = target->mapToScene(at);
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, scene, scene, view_.mapToGlobal(scene), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view_, &event);
    }
    void click(QQuickItem* target, QPointF at) {
        mouse(QEvent::MouseButtonPress, target, at);
        mouse(QEvent::MouseButtonRelease, target, at);
        settle();
    }
    void key(int key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&view_, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&view_, &release);
    }
    void type(const QString& text) {
        for (QChar c : text) key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space, c);
        settle();
    }
    void picture(const std::string& fileName) { testing::saveViewPicture(view_, fileName); }

private:
    testing::TempDir folder_;
    QQuickView view_;
};

// ---- The player row ----

class MeetingPlayerRowViewTest : public ::testing::Test {
protected:
    std::filesystem::path track(const std::string& name, size_t frames, FakeAudioFilePlayer& player) {
        const auto path = root.path() / name;
        auto writer = WavFileWriter::create(path, 16000, 1);
        EXPECT_TRUE(writer);
        // Speech-like bursts, so the waveform has a shape to look at.
        std::vector<std::int16_t> samples(frames);
        for (size_t i = 0; i < frames; ++i) {
            const double envelope = std::abs(std::sin(static_cast<double>(i) / 2300.0)) *
                                    (0.35 + 0.65 * std::abs(std::sin(static_cast<double>(i) / 9100.0)));
            samples[i] = static_cast<std::int16_t>(20000 * envelope * std::sin(static_cast<double>(i) / 3.0));
        }
        EXPECT_TRUE((*writer)->write(samples));
        EXPECT_TRUE((*writer)->finish());
        player.durations[path] = 60;
        return path;
    }
    void loadBoth() {
        controller.load(track("mic.wav", 160000, micPlayer), track("system.wav", 80000, systemPlayer), 61);
        background.drain();
        main.runPending();
    }
    void playFor(double seconds) {
        for (auto* player : {&micPlayer, &systemPlayer}) {
            for (auto& p : player->playbacks) {
                if (p->playing)
                    p->currentTime = std::min(p->currentTime + seconds, player->durations[p->file]);
            }
        }
        main.advance(seconds);
    }

    testing::TempDir root;
    ManualScheduler main;
    SerialQueue background{"meeting-player-view-test"};
    FakeAudioFilePlayer micPlayer;
    FakeAudioFilePlayer systemPlayer;
    MeetingAudioController controller{main, background, micPlayer, systemPlayer};
    MeetingPlayerViewModel player{controller};
};

TEST_F(MeetingPlayerRowViewTest, PlayingAtFortyPercent) {
    QtWarnings warnings;
    loadBoth();
    PartWindow window("MeetingPlayerRow", "player", &player, QSize(672, 96));
    player.togglePlay();
    main.advance(MeetingAudioController::kStartDelay);
    playFor(24);
    window.settle();
    ASSERT_TRUE(isShown(window.item("meetingWaveform")));
    EXPECT_EQ(window.item("meetingTimeLabel")->property("text").toString(), "0:24 / 1:00");
    EXPECT_EQ(window.item("meetingPlaySymbol")->property("name").toString(), "pause.fill");
    EXPECT_FALSE(isShown(window.item("meetingPlayerStatus")));
    QQuickItem* waveform = window.item("meetingWaveform");
    QQuickItem* playhead = window.item("meetingPlayhead");
    EXPECT_NEAR(playhead->x() + playhead->width() / 2, 0.4 * waveform->width(), 0.5);
    window.picture("meeting-player-playing.png");
    EXPECT_THAT(warnings.take(), ::testing::IsEmpty());
}

TEST_F(MeetingPlayerRowViewTest, LoadingAndUnavailable) {
    PartWindow window("MeetingPlayerRow", "player", &player, QSize(672, 96));
    EXPECT_FALSE(isShown(window.item("meetingWaveform")));
    EXPECT_EQ(window.item("meetingPlayerStatusText")->property("text").toString(),
              QString::fromUtf8("Loading audio\u2026"));
    EXPECT_FALSE(window.item("meetingPlayButton")->isEnabled());
    window.picture("meeting-player-loading.png");

    controller.load(root.path() / "mic.wav", root.path() / "system.wav", 95);
    window.settle();
    EXPECT_EQ(window.item("meetingPlayerStatusText")->property("text").toString().toStdString(),
              MeetingAudioController::kFilesMissing);
    EXPECT_FALSE(window.item("meetingPlayButton")->isEnabled());
    window.click(window.item("meetingPlayButton"), QPointF(19, 19));
    EXPECT_FALSE(controller.state().isPlaying);
    window.picture("meeting-player-unavailable.png");
}

TEST_F(MeetingPlayerRowViewTest, AClickAtAQuarterOfTheWaveformSeeksBothTracksToAQuarterOfTheLength) {
    loadBoth();
    PartWindow window("MeetingPlayerRow", "player", &player, QSize(672, 96));
    QQuickItem* waveform = window.item("meetingWaveform");
    ASSERT_TRUE(isShown(waveform));
    const double mid = waveform->height() / 2;

    window.click(waveform, QPointF(waveform->width() / 4, mid));
    EXPECT_DOUBLE_EQ(controller.state().currentTime, 15);
    EXPECT_EQ(window.item("meetingTimeLabel")->property("text").toString(), "0:15 / 1:00");
    // Playing from there starts both tracks at the quarter.
    window.click(window.item("meetingPlayButton"), QPointF(19, 19));
    main.advance(MeetingAudioController::kStartDelay);
    ASSERT_TRUE(micPlayer.last() && systemPlayer.last());
    EXPECT_DOUBLE_EQ(micPlayer.last()->from, 15);
    EXPECT_DOUBLE_EQ(systemPlayer.last()->from, 15);

    // A drag follows the pointer, and past the right edge stops at the end.
    window.mouse(QEvent::MouseButtonPress, waveform, QPointF(waveform->width() / 2, mid));
    window.mouse(QEvent::MouseMove, waveform, QPointF(waveform->width() * 0.75, mid));
    EXPECT_DOUBLE_EQ(controller.state().currentTime, 45);
    window.mouse(QEvent::MouseMove, waveform, QPointF(waveform->width() * 0.9, mid));
    EXPECT_DOUBLE_EQ(controller.state().currentTime, 54);
    // Off the waveform the drag still follows the pointer's x.
    window.mouse(QEvent::MouseMove, waveform, QPointF(waveform->width() * 0.95, mid + 100));
    EXPECT_DOUBLE_EQ(controller.state().currentTime, 57);
    window.mouse(QEvent::MouseMove, waveform, QPointF(waveform->width() + 80, mid));
    window.mouse(QEvent::MouseButtonRelease, waveform, QPointF(waveform->width() + 80, mid));
    EXPECT_DOUBLE_EQ(controller.state().currentTime, 60);
}

// ---- The transcript tab ----

MeetingSegment tabLine(MeetingSpeaker speaker, std::string text, double start) {
    return {Uuid::random(), speaker, std::move(text), start, start + 4, {}};
}

MeetingSession sampleMeeting() {
    MeetingSession meeting;
    meeting.id = Uuid::random();
    meeting.status = MeetingStatus::ready;
    meeting.title = "Budget review";
    meeting.segments = {
        tabLine(MeetingSpeaker::you, "Thanks for joining. Let's go through the budget for the next quarter.",
                1.2),
        tabLine(MeetingSpeaker::others,
                "Sure. The budget, the BUDGET, and the hiring plan all hang together.", 6.5),
        tabLine(MeetingSpeaker::you, "Agreed. Marketing asked for <b>more</b> than last time.", 14.0),
        tabLine(MeetingSpeaker::others, "We can cover that if travel stays flat.", 20.8),
        tabLine(MeetingSpeaker::you, "Then the budget is settled; I'll write it up today.", 75.4),
        tabLine(MeetingSpeaker::others, "Great, send it round before Friday.", 81.0),
    };
    meeting.speakerNames = {{"others", "Dana"}};
    return meeting;
}

class MeetingTranscriptTabViewTest : public ::testing::Test {
protected:
    MeetingTranscriptTabViewTest() { store.upsert(meeting); }
    std::unique_ptr<MeetingTranscriptViewModel> transcriptOf(const Uuid& id) {
        return std::make_unique<MeetingTranscriptViewModel>(store, id);
    }
    static QString plainText(QQuickItem* edit) {
        QString text;
        QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                                  Q_ARG(int, edit->property("length").toInt()));
        return text;
    }

    testing::TempDir data;
    MeetingStore store{data.path()};
    MeetingSession meeting = sampleMeeting();
};

TEST_F(MeetingTranscriptTabViewTest, SearchMarksTheMatchesAndCountsThem) {
    QtWarnings warnings;
    auto transcript = transcriptOf(meeting.id);
    PartWindow window("MeetingTranscriptTab", "transcript", transcript.get(), QSize(640, 520));
    EXPECT_FALSE(isShown(window.item("transcriptMatchCounter")));
    EXPECT_EQ(window.all("transcriptLine").size(), 6u);

    // Typed with real keys into the field; Return steps to the next match.
    window.item("transcriptSearchField")->forceActiveFocus();
    window.type("budget");
    EXPECT_EQ(transcript->query(), "budget");
    EXPECT_EQ(window.item("transcriptMatchCounter")->property("text").toString(), "1 of 4");
    window.key(Qt::Key_Return);
    window.settle();
    EXPECT_EQ(window.item("transcriptMatchCounter")->property("text").toString(), "2 of 4");
    EXPECT_TRUE(window.item("transcriptNext")->isEnabled());

    // The line with "<b>" shows it as text.
    transcript->setQuery("more");
    window.settle();
    auto texts = window.all("transcriptLineText");
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[2]->property("textFormat").toInt(), 1 /* rich text */);
    EXPECT_EQ(plainText(texts[2]), "Agreed. Marketing asked for <b>more</b> than last time.");

    transcript->setQuery("budget");
    transcript->next();
    window.settle();
    window.picture("meeting-transcript-search.png");

    // Escape empties the search.
    window.item("transcriptSearchField")->forceActiveFocus();
    window.key(Qt::Key_Escape);
    window.settle();
    EXPECT_EQ(transcript->query(), "");
    EXPECT_FALSE(isShown(window.item("transcriptSearchClear")));
    EXPECT_THAT(warnings.take(), ::testing::IsEmpty());
}

TEST_F(MeetingTranscriptTabViewTest, NoMatchesDisablesTheArrows) {
    auto transcript = transcriptOf(meeting.id);
    PartWindow window("MeetingTranscriptTab", "transcript", transcript.get(), QSize(640, 520));
    transcript->setQuery("zebra");
    window.settle();
    EXPECT_EQ(window.item("transcriptMatchCounter")->property("text").toString(), "No matches");
    EXPECT_FALSE(window.item("transcriptNext")->isEnabled());
    EXPECT_FALSE(window.item("transcriptPrevious")->isEnabled());
}

TEST_F(MeetingTranscriptTabViewTest, SteppingToAMatchBringsItsLineToTheMiddle) {
    meeting.segments.clear();
    for (int i = 0; i < 80; ++i)
        meeting.segments.push_back(
            tabLine(i % 2 ? MeetingSpeaker::others : MeetingSpeaker::you,
                    i == 3 || i == 12 || i == 70 ? "The budget comes up here." : "Small talk.", i * 5.0));
    store.upsert(meeting);
    auto transcript = transcriptOf(meeting.id);
    PartWindow window("MeetingTranscriptTab", "transcript", transcript.get(), QSize(640, 520));
    auto* list = window.item("transcriptLines");
    transcript->setQuery("budget");
    window.settle();
    EXPECT_EQ(list->property("contentY").toDouble(), 0) << "a new search on the first match does not scroll";
    const auto centred = [&](int index) {
        return processEventsUntil([&] {
            for (QQuickItem* row : window.all("transcriptLine")) {
                if (row->property("index").toInt() != index || !row->isVisible()) continue;
                const double centre = row->mapToItem(list, QPointF(0, row->height() / 2)).y();
                return std::abs(centre - list->height() / 2) < 1;
            }
            return false;
        });
    };
    // A line just below the visible ones, then one far down the list, then back to the first.
    transcript->next();
    EXPECT_TRUE(centred(12));
    transcript->next();
    EXPECT_TRUE(centred(70));
    transcript->next();
    EXPECT_TRUE(processEventsUntil([&] { return list->property("contentY").toDouble() == 0; }))
        << "the first line cannot go higher than the top";
}

TEST_F(MeetingTranscriptTabViewTest, ReturnInASpeakerFieldStoresTheName) {
    auto transcript = transcriptOf(meeting.id);
    PartWindow window("MeetingTranscriptTab", "transcript", transcript.get(), QSize(640, 520));
    auto fields = window.all("speakerNameInput");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->property("text").toString(), "");
    EXPECT_EQ(fields[0]->property("placeholderText").toString(), "You");
    EXPECT_EQ(fields[1]->property("text").toString(), "Dana") << "the stored name fills the field";

    fields[0]->forceActiveFocus();
    window.type("Anna");
    EXPECT_FALSE(store.session(meeting.id)->speakerNames.contains("you"))
        << "nothing is stored before Return";
    window.key(Qt::Key_Return);
    window.settle();
    EXPECT_EQ(store.session(meeting.id)->speakerNames.at("you"), "Anna");
    auto speakers = window.all("transcriptLineSpeaker");
    ASSERT_FALSE(speakers.empty());
    EXPECT_EQ(speakers[0]->property("text").toString(), "Anna");
    EXPECT_EQ(fields[0]->property("text").toString(), "Anna") << "the field keeps what was typed";
    window.picture("meeting-transcript-speakers.png");
}

TEST_F(MeetingTranscriptTabViewTest, EmptyStateAndMissingMeeting) {
    meeting.segments.clear();
    store.upsert(meeting);
    auto transcript = transcriptOf(meeting.id);
    PartWindow window("MeetingTranscriptTab", "transcript", transcript.get(), QSize(640, 420));
    EXPECT_TRUE(isShown(window.item("transcriptEmptyState")));
    EXPECT_FALSE(isShown(window.item("transcriptLines")));
    EXPECT_TRUE(window.all("speakerNameField").empty());
    EXPECT_TRUE(isShown(window.item("transcriptSearchField")));
    window.picture("meeting-transcript-empty.png");

    auto missing = transcriptOf(Uuid::random());
    PartWindow nothing("MeetingTranscriptTab", "transcript", missing.get(), QSize(640, 420));
    EXPECT_FALSE(isShown(nothing.item("transcriptSearchField")));
    EXPECT_FALSE(isShown(nothing.item("transcriptEmptyState")));
}

} // namespace
} // namespace talvora
