#include "overlays/NotchRecentRow.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakePasteboard.h"

#include <gtest/gtest.h>

#include <memory>

namespace talvora {
namespace {

TEST(NotchRecentRowTest, CopiesTheTrimmedTextAndConfirmsForAMoment) {
    ManualScheduler main;
    FakePasteboard pasteboard;
    NotchRecentRow row(main, pasteboard, "\n\n  Ship it tomorrow.  \n");
    EXPECT_EQ(row.displayedText(), "Ship it tomorrow.");
    EXPECT_EQ(row.copySymbol(), "doc.on.doc");

    row.copy();
    EXPECT_EQ(pasteboard.plainText(), "Ship it tomorrow.");
    EXPECT_EQ(pasteboard.types(), std::vector<std::string>{"text/plain"});
    EXPECT_TRUE(row.copied());
    EXPECT_EQ(row.copySymbol(), "checkmark");

    // A second click copies again; the first click's reset still ends the confirmation on time.
    main.advance(0.5);
    pasteboard.copyFromElsewhere({});
    row.copy();
    EXPECT_EQ(pasteboard.plainText(), "Ship it tomorrow.");
    main.advance(0.69);
    EXPECT_TRUE(row.copied());
    main.advance(0.02);
    EXPECT_FALSE(row.copied());
    // The second reset clears it again, harmlessly.
    main.advance(1);
    EXPECT_FALSE(row.copied());

    // The confirmation belongs to the row's place: a new text keeps it.
    row.copy();
    row.setText("Another one");
    EXPECT_TRUE(row.copied());
    EXPECT_EQ(row.displayedText(), "Another one");
}

TEST(NotchRecentRowTest, AResetAfterTheRowIsGoneDoesNothing) {
    ManualScheduler main;
    FakePasteboard pasteboard;
    auto row = std::make_unique<NotchRecentRow>(main, pasteboard, "text");
    row->copy();
    row.reset();
    main.advance(2);
    SUCCEED();
}

} // namespace
} // namespace talvora
