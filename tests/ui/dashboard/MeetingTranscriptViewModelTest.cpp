#include "ui/dashboard/MeetingTranscriptViewModel.h"

#include "Meetings/MeetingStore.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Highlight = TranscriptHighlight;
using Role = MeetingTranscriptLineModel::Role;

// The arguments of every emission of a signal.
template <class Object, class... Args>
std::shared_ptr<std::vector<std::tuple<std::decay_t<Args>...>>> record(Object* object,
                                                                       void (Object::*signal)(Args...)) {
    auto calls = std::make_shared<std::vector<std::tuple<std::decay_t<Args>...>>>();
    QObject::connect(object, signal, [calls](Args... args) { calls->emplace_back(args...); });
    return calls;
}

TEST(TranscriptLineHtmlTest, MarksAreSpansAndTheLineItselfIsEscaped) {
    const QString current = "<span style=\"background-color:#e07b00; color:#ffffff;\">";
    const QString other = "<span style=\"background-color:rgba(255,204,0,0.55); color:#1d1d1f;\">";
    const QString open = "<span style=\"white-space:pre-wrap;\">";
    struct Case {
        QString text;
        std::vector<Highlight> marks;
        QString html;
    };
    const Case cases[] = {
        {"no marks", {}, open + "no marks</span>"},
        {"The budget, the BUDGET.",
         {{4, 6, true}, {16, 6, false}},
         open + "The " + current + "budget</span>, the " + other + "BUDGET</span>.</span>"},
        // Markup in a transcript is text.
        {"say <b>bold</b> & more",
         {{7, 4, false}},
         open + "say &lt;b&gt;" + other + "bold</span>&lt;/b&gt; &amp; more</span>"},
        // Offsets count UTF-16 units: the emoji before the hit takes two.
        {QString::fromUtf8("\U0001F600 ok"),
         {{3, 2, true}},
         open + QString::fromUtf8("\U0001F600 ") + current + "ok</span></span>"},
        // A mark that does not fit the text is left out rather than cutting it.
        {"short", {{3, 9, false}}, open + "short</span>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transcriptLines::highlightedHtml(c.text, c.marks), c.html) << c.text.toStdString();
    }
}

MeetingSegment transcriptLine(MeetingSpeaker speaker, std::string text, double start) {
    return {Uuid::random(), speaker, std::move(text), start, start + 2, {}};
}

// A stored meeting of three lines, one of "you" and two of "others".
MeetingSession storedMeeting(MeetingStore& store) {
    MeetingSession meeting;
    meeting.id = Uuid::random();
    meeting.status = MeetingStatus::ready;
    meeting.segments = {
        transcriptLine(MeetingSpeaker::you, "The budget, the BUDGET.", 75.4),
        transcriptLine(MeetingSpeaker::others, "Nothing here.", 3600),
        transcriptLine(MeetingSpeaker::others, "Back to the budget", 59.5),
    };
    return store.upsert(meeting);
}

class MeetingTranscriptViewModelTest : public ::testing::Test {
protected:
    QVariant role(int row, Role r) { return lines()->data(lines()->index(row), r); }
    QAbstractListModel* lines() { return static_cast<QAbstractListModel*>(transcript.lines()); }
    KeyedListModel* speakers() { return static_cast<KeyedListModel*>(transcript.speakers()); }
    std::vector<QString> speakerKeys() {
        std::vector<QString> keys;
        for (int i = 0; i < speakers()->count(); ++i) keys.push_back(speakers()->value(i, "key").toString());
        return keys;
    }
    // The counter after each of a series of steps.
    std::vector<QString> counters(const std::vector<int>& steps) {
        std::vector<QString> out;
        for (int step : steps) {
            step > 0 ? transcript.next() : transcript.previous();
            out.push_back(transcript.counterText());
        }
        return out;
    }

    testing::TempDir data;
    MeetingStore store{data.path()};
    MeetingSession meeting = storedMeeting(store);
    MeetingTranscriptViewModel transcript{store, meeting.id};
};

TEST_F(MeetingTranscriptViewModelTest, LinesShowTimeSpeakerAndText) {
    ASSERT_TRUE(transcript.hasMeeting());
    ASSERT_TRUE(transcript.hasLines());
    ASSERT_EQ(lines()->rowCount(), 3);
    EXPECT_EQ(role(0, Role::TimeTextRole), "[1:15]");
    EXPECT_EQ(role(1, Role::TimeTextRole), "[60:00]");
    EXPECT_EQ(role(2, Role::TimeTextRole), "[1:00]");
    EXPECT_EQ(role(0, Role::SpeakerRole), "you");
    EXPECT_EQ(role(0, Role::SpeakerNameRole), "You");
    EXPECT_EQ(role(1, Role::SpeakerNameRole), "Others");
    EXPECT_EQ(role(0, Role::TextRole), "The budget, the BUDGET.");
    EXPECT_EQ(role(0, Role::LineIdRole), QString::fromStdString(meeting.segments[0].id.string()));
    EXPECT_EQ(role(0, Role::RichTextRole), "") << "nothing marked without a search";
    EXPECT_EQ(role(0, Role::ActiveRole), false);
    EXPECT_FALSE(transcript.searching());
    EXPECT_EQ(transcript.counterText(), "");
    EXPECT_EQ(transcript.emptyTitle(), "No transcript");
}

TEST_F(MeetingTranscriptViewModelTest, SearchCountsMarksAndStepsAroundTheMatches) {
    transcript.setQuery("  Budget ");
    EXPECT_TRUE(transcript.searching());
    EXPECT_TRUE(transcript.clearVisible());
    EXPECT_EQ(transcript.counterText(), "1 of 3");
    EXPECT_EQ(transcript.activeLine(), 0);
    EXPECT_THAT(transcript.highlights(0), ElementsAre(Highlight{4, 6, true}, Highlight{16, 6, false}));
    EXPECT_THAT(transcript.highlights(1), IsEmpty());
    EXPECT_THAT(transcript.highlights(2), ElementsAre(Highlight{12, 6, false}));
    EXPECT_EQ(role(0, Role::ActiveRole), true);
    EXPECT_TRUE(role(0, Role::RichTextRole).toString().contains("#e07b00"));
    EXPECT_EQ(role(1, Role::RichTextRole), "");

    // Return and the down arrow step on; the up arrow back; both wrap around.
    EXPECT_THAT(counters({1, 1, 1, -1}), ElementsAre("2 of 3", "3 of 3", "1 of 3", "3 of 3"));
    EXPECT_EQ(transcript.activeLine(), 2);
    EXPECT_THAT(transcript.highlights(2), ElementsAre(Highlight{12, 6, true}));
    EXPECT_THAT(transcript.highlights(0), ElementsAre(Highlight{4, 6, false}, Highlight{16, 6, false}));

    // A further letter starts again at the first match of the new search.
    transcript.setQuery("  Budget,");
    EXPECT_EQ(transcript.counterText(), "1 of 1");
    transcript.setQuery("zebra");
    EXPECT_EQ(transcript.counterText(), "No matches");
    EXPECT_FALSE(transcript.hasMatches());
    EXPECT_EQ(transcript.activeLine(), -1);
    transcript.next();
    EXPECT_EQ(transcript.currentMatch(), 0);

    // Spaces only: no search, but the clear button shows.
    transcript.setQuery("   ");
    EXPECT_FALSE(transcript.searching());
    EXPECT_TRUE(transcript.clearVisible());
    EXPECT_EQ(transcript.counterText(), "");
    transcript.clearQuery();
    EXPECT_EQ(transcript.query(), "");
    EXPECT_FALSE(transcript.clearVisible());
}

TEST_F(MeetingTranscriptViewModelTest, TheListScrollsOnlyWhenTheCurrentMatchTakesANewNumber) {
    auto scrolls = record(&transcript, &MeetingTranscriptViewModel::scrollRequested);
    transcript.setQuery("budget");
    EXPECT_THAT(*scrolls, IsEmpty()) << "a new search on the first match stays where it is";
    transcript.next();
    transcript.next();
    EXPECT_THAT(*scrolls, ElementsAre(std::tuple{0}, std::tuple{2}));
    // From the third match back to the first with a new search: the number changes, so the list goes there.
    transcript.setQuery("budge");
    EXPECT_THAT(*scrolls, ElementsAre(std::tuple{0}, std::tuple{2}, std::tuple{0}));
    // One match: stepping keeps its number, nothing moves; no match: nothing to go to.
    transcript.setQuery("back");
    scrolls->clear();
    transcript.next();
    transcript.setQuery("zebra");
    EXPECT_THAT(*scrolls, IsEmpty());
}

TEST_F(MeetingTranscriptViewModelTest, TheViewRedrawsTheMarksThatChanged) {
    std::vector<std::pair<int, int>> redraws;
    QObject::connect(lines(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         redraws.emplace_back(first.row(), last.row());
                     });
    transcript.setQuery("b");
    EXPECT_THAT(redraws, ElementsAre(std::pair{0, 2}));
    // A step redraws the line the current match leaves and the one it reaches, nothing else.
    transcript.setQuery("budget");
    redraws.clear();
    transcript.next(); // within the first line
    EXPECT_THAT(redraws, ElementsAre(std::pair{0, 0}));
    redraws.clear();
    transcript.next(); // to the last line
    EXPECT_THAT(redraws, ElementsAre(std::pair{0, 0}, std::pair{2, 2}));
}

TEST_F(MeetingTranscriptViewModelTest, RenamingASpeakerStoresTheTrimmedNameAndBlankRemovesIt) {
    EXPECT_THAT(speakerKeys(), ElementsAre("you", "others"));
    EXPECT_EQ(speakers()->value(0, "placeholder"), "You");
    EXPECT_EQ(speakers()->value(1, "placeholder"), "Others");
    EXPECT_EQ(speakers()->value(0, "storedName"), "");

    transcript.rename("you", "  Anna ");
    EXPECT_EQ(store.session(meeting.id)->speakerNames.at("you"), "Anna");
    EXPECT_EQ(role(0, Role::SpeakerNameRole), "Anna");
    EXPECT_EQ(role(1, Role::SpeakerNameRole), "Others");
    EXPECT_EQ(speakers()->value(0, "storedName"), "Anna");

    transcript.rename("you", "   ");
    EXPECT_FALSE(store.session(meeting.id)->speakerNames.contains("you"));
    EXPECT_EQ(role(0, Role::SpeakerNameRole), "You");

    transcript.rename("nobody", "Eve");
    EXPECT_TRUE(store.session(meeting.id)->speakerNames.empty()) << "an unknown speaker is not stored";
}

TEST_F(MeetingTranscriptViewModelTest, FollowsTheStore) {
    // An imported meeting: only the others' field.
    auto changed = *store.session(meeting.id);
    changed.segments = {transcriptLine(MeetingSpeaker::others, "Imported words", 1)};
    changed.speakerNames["others"] = "Dana";
    store.upsert(changed);
    int resets = 0;
    QObject::connect(lines(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    transcript.storeChanged();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(lines()->rowCount(), 1);
    EXPECT_THAT(speakerKeys(), ElementsAre("others"));
    EXPECT_EQ(role(0, Role::SpeakerNameRole), "Dana");

    // The same lines again: updated in place, no reset.
    transcript.setQuery("words");
    store.upsert(*store.session(meeting.id));
    transcript.storeChanged();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(transcript.counterText(), "1 of 1");

    // No lines: the empty state, and the search finds nothing.
    changed.segments.clear();
    store.upsert(changed);
    transcript.storeChanged();
    EXPECT_TRUE(transcript.hasMeeting());
    EXPECT_FALSE(transcript.hasLines());
    EXPECT_THAT(speakerKeys(), IsEmpty());
    EXPECT_EQ(transcript.counterText(), "No matches");

    // Deleted: nothing shown, and a rename writes nothing.
    auto meetingChanges = record(&transcript, &MeetingTranscriptViewModel::meetingChanged);
    store.deleteSession(meeting.id);
    transcript.storeChanged();
    EXPECT_FALSE(transcript.hasMeeting());
    EXPECT_EQ(meetingChanges->size(), 1u);
    transcript.rename("you", "Anna");
    EXPECT_TRUE(store.sessions().empty());
}

TEST_F(MeetingTranscriptViewModelTest, AMeetingNotStoredShowsNothing) {
    MeetingTranscriptViewModel missing(store, Uuid::random());
    EXPECT_FALSE(missing.hasMeeting());
    EXPECT_FALSE(missing.hasLines());
    missing.setQuery("budget");
    EXPECT_EQ(missing.counterText(), "No matches");
    EXPECT_THAT(missing.highlights(0), IsEmpty());
}

TEST_F(MeetingTranscriptViewModelTest, ACurrentMatchThatFellOffTheEndIsTheFirstAgain) {
    transcript.setQuery("budget");
    transcript.next();
    transcript.next();
    auto changed = *store.session(meeting.id);
    changed.segments.pop_back();
    store.upsert(changed);
    transcript.storeChanged();
    EXPECT_EQ(transcript.counterText(), "1 of 2");
    EXPECT_EQ(transcript.activeLine(), 0);
    EXPECT_THAT(transcript.highlights(0), ElementsAre(Highlight{4, 6, true}, Highlight{16, 6, false}));
}

} // namespace
} // namespace talvora
