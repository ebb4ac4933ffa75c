#include "Meetings/MeetingStore.h"
#include "Meetings/MeetingTranscriptSearch.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

MeetingSegment line(MeetingSpeaker speaker, std::string text, double start = 0) {
    MeetingSegment segment;
    segment.id = Uuid::random();
    segment.speaker = speaker;
    segment.text = std::move(text);
    segment.start = start;
    return segment;
}

TEST(TranscriptSearchTest, CountsAndPlacesHitsIgnoringCaseWithoutOverlap) {
    struct Case {
        const char* needle;
        const char* text;
        std::vector<transcriptSearch::Hit> hits;
    };
    const std::vector<Case> cases = {
        {"budget", "The budget, the BUDGET.", {{4, 6}, {16, 6}}},
        {"aa", "aaaa", {{0, 2}, {2, 2}}},
        {"aa", "aaa", {{0, 2}}},
        {"", "anything", {}},
        {"x", "", {}},
        {"zebra", "no such word", {}},
        // Offsets count UTF-16 units as the views do: "é" is one, the emoji two.
        {"café", "Un CAFÉ, \xF0\x9F\x98\x80 café", {{3, 4}, {12, 4}}},
        // No diacritic folding: "cafe" is not "café".
        {"cafe", "café", {}},
        {"straße", "STRASSE Straße", {{8, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.needle) + " in " + c.text);
        const auto needle = transcriptSearch::needle(c.needle);
        EXPECT_EQ(transcriptSearch::hits(needle, c.text), c.hits);
        EXPECT_EQ(transcriptSearch::occurrences(needle, c.text), static_cast<int>(c.hits.size()));
    }
}

TEST(TranscriptSearchTest, NeedleIsTrimmedAndLowerCased) {
    EXPECT_EQ(transcriptSearch::needle("  Budget \n"), "budget");
    EXPECT_EQ(transcriptSearch::needle("   "), "");
}

class MeetingTranscriptModelTest : public ::testing::Test {
protected:
    static MeetingSession sample() {
        MeetingSession meeting;
        meeting.id = Uuid::random();
        meeting.status = MeetingStatus::ready;
        meeting.segments = {
            line(MeetingSpeaker::you, "Let's talk about the budget.", 0),
            line(MeetingSpeaker::others, "The budget, the BUDGET.", 75.4),
            line(MeetingSpeaker::you, "Nothing here.", 80),
        };
        return meeting;
    }
    MeetingTranscriptModelTest() { store.upsert(meeting); }

    testing::TempDir root;
    MeetingStore store{root.path()};
    MeetingSession meeting = sample();
    MeetingTranscriptModel model{store, meeting.id};
};

TEST_F(MeetingTranscriptModelTest, MatchesAreOrderedByLineThenPositionAndSteppingWraps) {
    model.setQuery(" Budget ");
    EXPECT_THAT(model.matches(), ElementsAre(TranscriptMatch{0, 0}, TranscriptMatch{1, 0}, TranscriptMatch{1, 1}));
    EXPECT_EQ(model.counterText(), "1 of 3");
    model.next();
    EXPECT_EQ(model.counterText(), "2 of 3");
    model.next();
    EXPECT_EQ(model.counterText(), "3 of 3");
    model.next();
    EXPECT_EQ(model.counterText(), "1 of 3");
    model.previous();
    EXPECT_EQ(model.counterText(), "3 of 3");
    EXPECT_EQ(model.active(), (TranscriptMatch{1, 1}));

    // Any change of the text starts again at the first match.
    model.setQuery(" Budget.");
    EXPECT_EQ(model.currentMatch(), 0);
    EXPECT_EQ(model.counterText(), "1 of 2");
    model.clearQuery();
    EXPECT_EQ(model.query(), "");
    EXPECT_EQ(model.counterText(), std::nullopt);
}

TEST_F(MeetingTranscriptModelTest, NoSearchAndNoMatchesShowNoCounterOrNoMatches) {
    model.setQuery("   ");
    EXPECT_EQ(model.query(), "   ") << "the field keeps what was typed";
    EXPECT_THAT(model.matches(), IsEmpty());
    EXPECT_EQ(model.counterText(), std::nullopt);
    model.setQuery("zebra");
    EXPECT_EQ(model.counterText(), "No matches");
    model.next();
    EXPECT_EQ(model.currentMatch(), 0);
    EXPECT_EQ(model.active(), std::nullopt);
    EXPECT_THAT(model.highlights(1), IsEmpty());
}

TEST_F(MeetingTranscriptModelTest, OnlyTheCurrentMatchIsHighlightedAsCurrent) {
    model.setQuery("budget");
    EXPECT_THAT(model.highlights(0), ElementsAre(TranscriptHighlight{21, 6, true}));
    EXPECT_THAT(model.highlights(1), ElementsAre(TranscriptHighlight{4, 6, false}, TranscriptHighlight{16, 6, false}));
    model.jump(2);
    EXPECT_THAT(model.highlights(0), ElementsAre(TranscriptHighlight{21, 6, false}));
    EXPECT_THAT(model.highlights(1), ElementsAre(TranscriptHighlight{4, 6, false}, TranscriptHighlight{16, 6, true}));
    EXPECT_THAT(model.highlights(2), IsEmpty());
    EXPECT_THAT(model.highlights(7), IsEmpty());
}

TEST_F(MeetingTranscriptModelTest, ACurrentMatchLeftBehindByChangedLinesFallsBackToTheFirst) {
    model.setQuery("budget");
    model.jump(2);
    auto changed = *store.session(meeting.id);
    changed.segments.erase(changed.segments.begin() + 1);
    store.upsert(changed);
    EXPECT_EQ(model.active(), (TranscriptMatch{0, 0}));
    EXPECT_EQ(model.counterText(), "1 of 1");
    EXPECT_THAT(model.highlights(0), ElementsAre(TranscriptHighlight{21, 6, true}));
}

TEST_F(MeetingTranscriptModelTest, RenamingStoresTrimmedNamesAndABlankNameRestoresTheDefault) {
    model.rename(MeetingSpeaker::you, "  Anna \n");
    EXPECT_EQ(store.session(meeting.id)->speakerNames.at("you"), "Anna");
    EXPECT_EQ(store.session(meeting.id)->displayName(MeetingSpeaker::you), "Anna");
    EXPECT_EQ(model.storedName(MeetingSpeaker::you), "Anna");
    // It is on disk, not only in memory.
    EXPECT_EQ(MeetingStore(root.path()).session(meeting.id)->displayName(MeetingSpeaker::you), "Anna");

    model.rename(MeetingSpeaker::others, "Ben");
    model.rename(MeetingSpeaker::you, "   ");
    const auto stored = *store.session(meeting.id);
    EXPECT_FALSE(stored.speakerNames.contains("you"));
    EXPECT_EQ(stored.displayName(MeetingSpeaker::you), "You");
    EXPECT_EQ(stored.displayName(MeetingSpeaker::others), "Ben");
    EXPECT_EQ(model.storedName(MeetingSpeaker::you), "");
}

TEST_F(MeetingTranscriptModelTest, AMeetingNoLongerStoredShowsNothingAndRenamingWritesNothing) {
    store.deleteSession(meeting.id);
    model.setQuery("budget");
    EXPECT_THAT(model.matches(), IsEmpty());
    EXPECT_THAT(model.speakersPresent(), IsEmpty());
    model.rename(MeetingSpeaker::you, "Anna");
    EXPECT_EQ(store.session(meeting.id), std::nullopt);
    EXPECT_THAT(store.sessions(), IsEmpty());
}

TEST_F(MeetingTranscriptModelTest, SpeakersPresentFollowTheLines) {
    EXPECT_THAT(model.speakersPresent(), ElementsAre(MeetingSpeaker::you, MeetingSpeaker::others));
    auto imported = meeting;
    imported.segments = {line(MeetingSpeaker::others, "Only them.")};
    store.upsert(imported);
    EXPECT_THAT(model.speakersPresent(), ElementsAre(MeetingSpeaker::others));
    imported.segments.clear();
    store.upsert(imported);
    EXPECT_THAT(model.speakersPresent(), IsEmpty());
    model.setQuery("them");
    EXPECT_EQ(model.counterText(), "No matches");
}

} // namespace
} // namespace talvora
