// Whether the application the paste keys went to took the text: its read of our selection, or its
// field's report of the text inserted.
#include "context/PasteReceipt.h"

#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakePasteboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace talvora {
namespace {

using Insertion = PasteReceipt::Insertion;

TEST(PasteReceiptTest, AReportedInsertionIsThePasteWholeOrItsBeginningAndALoneLetterIsTheChordTyped) {
    struct Case {
        const char* name;
        const char* pasted;
        const char* inserted;
        Insertion expected;
    };
    const Case cases[] = {
        {"the whole text", "Meet me at noon.", "Meet me at noon.", Insertion::Ours},
        {"with the space the clipboard adds", "Meet me at noon.", "Meet me at noon. ", Insertion::Ours},
        {"a long text's beginning is enough", "Please send the report to the whole team by Friday.",
         "Please send the report to", Insertion::Ours},
        {"a terminal's first piece", "Please send the report to the whole team by Friday.", "Please se",
         Insertion::Ours},
        {"one line at a time", "First line\nSecond line", "First line", Insertion::Ours},
        {"line breaks as \\r\\n", "First line\nSecond line", "First line\r\nSecond line", Insertion::Ours},
        {"line breaks as spaces in a one-line field", "First\nSecond line here", "First Second line here",
         Insertion::Ours},
        {"with the line it joins (a prompt redrawn)", "ls -la /tmp", "user@host:~$ ls -la /tmp",
         Insertion::Ours},
        {"a one-letter text", "I", "I", Insertion::Ours},
        {"decomposed accents", "Caf\u00e9 au lait", "Cafe\u0301 au lait", Insertion::Ours},
        {"the chord's letter", "Meet me at noon.", "v", Insertion::Letters},
        {"the chord's letter in another layout", "Meet me at noon.", "\u043c", Insertion::Letters},
        {"the letter the text begins with", "very good", "v", Insertion::Letters},
        {"the shifted letter of a terminal's chord", "Very good", "V", Insertion::Letters},
        {"a letter doubled", "Meet me at noon.", "vv", Insertion::Letters},
        {"other text tells nothing", "Meet me at noon.", "build finished in 3.2 s", Insertion::Unrelated},
        {"white space alone tells nothing", "Meet me at noon.", " \n", Insertion::Unrelated},
        {"the middle of the text is no beginning", "Please send the report to the whole team.",
         "the whole team.", Insertion::Unrelated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PasteReceipt::classify(c.pasted, c.inserted), c.expected);
    }
}

class PasteReceiptFieldTest : public ::testing::Test {
protected:
    static constexpr int kTarget = 4242;

    std::shared_ptr<PasteReceipt> watchField(const std::string& text, std::vector<Pasteboard*> boards = {}) {
        return PasteReceipt::watch(main, boards, {&accessibility, kTarget, text});
    }

    ManualScheduler main;
    FakeAccessibility accessibility;
    FakePasteboard clipboard;
};

// Reports count only from the application the keys went to, once they went; a paste reported in pieces,
// even a character at a time, is taken as soon as enough of it came.
TEST_F(PasteReceiptFieldTest, OnlyTheTargetsReportsAfterTheKeysCount) {
    struct Report {
        int process;
        const char* text;
        bool afterKeys;
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        bool taken;
        bool letters;
    };
    const Case cases[] = {
        {"the text after the keys", {{kTarget, "Meet me at noon.", true}}, true, false},
        {"the text before the keys (a field being filled by the user)",
         {{kTarget, "Meet me at noon.", false}},
         false,
         false},
        {"the text in another application", {{7, "Meet me at noon.", true}}, false, false},
        {"a lone letter", {{kTarget, "v", true}}, false, true},
        {"a letter typed before the keys", {{kTarget, "v", false}}, false, false},
        {"a letter in another application", {{7, "v", true}}, false, false},
        {"a character at a time", {{kTarget, "M", true}, {kTarget, "e", true}}, true, false},
        {"a letter, then the text", {{kTarget, "v", true}, {kTarget, "Meet me at noon.", true}}, true, false},
        {"unrelated output", {{kTarget, "compiling main.cpp", true}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto receipt = watchField("Meet me at noon.");
        ASSERT_TRUE(receipt) << "the field can tell";
        EXPECT_FALSE(receipt->silenceMeansUntaken()) << "many fields report nothing";
        int heard = 0;
        receipt->whenTaken([&] { ++heard; });
        bool sent = false;
        for (const auto& report : c.reports) {
            if (report.afterKeys && !std::exchange(sent, true)) receipt->keysSent();
            accessibility.reportInsertion(report.process, report.text);
        }
        main.runPending();
        EXPECT_EQ(receipt->taken(), c.taken);
        EXPECT_EQ(heard, c.taken ? 1 : 0);
        EXPECT_EQ(receipt->keysTypedAsLetters(), c.letters);
    }
}

// Reports come on the accessibility bus's thread; what they mean is settled on the main thread.
TEST_F(PasteReceiptFieldTest, AReportFromAnotherThreadIsTakenOnTheMainThread) {
    auto receipt = watchField("Meet me at noon.");
    receipt->keysSent();
    std::thread bus([this] { accessibility.reportInsertion(kTarget, "Meet me at noon."); });
    bus.join();
    EXPECT_FALSE(receipt->taken());
    main.runPending();
    EXPECT_TRUE(receipt->taken());
}

TEST_F(PasteReceiptFieldTest, WithTheClipboardWatchedTooEitherConfirmsAndSilenceStillMeansUntaken) {
    clipboard.seesPastes = true;
    clipboard.writeString("Meet me at noon.", {});
    {
        auto receipt = watchField("Meet me at noon.", {&clipboard});
        EXPECT_TRUE(receipt->silenceMeansUntaken());
        receipt->keysSent();
        accessibility.reportInsertion(kTarget, "Meet me at noon.");
        main.runPending();
        EXPECT_TRUE(receipt->taken()) << "the field's report, with no read";
    }
    {
        auto receipt = watchField("Meet me at noon.", {&clipboard});
        receipt->keysSent();
        clipboard.pasteElsewhere();
        main.runPending();
        EXPECT_TRUE(receipt->taken()) << "the read, with no report";
    }
}

TEST_F(PasteReceiptFieldTest, NothingCanTellWithoutReportsOrATargetAndTheFollowingEndsWithTheReceipt) {
    EXPECT_FALSE(PasteReceipt::watch(main, {&clipboard})) << "the clipboard sees no paste";
    EXPECT_FALSE(PasteReceipt::watch(main, {&clipboard}, {&accessibility, 0, "text"})) << "no target";
    EXPECT_FALSE(PasteReceipt::watch(main, {}, {&accessibility, kTarget, " \n"})) << "no text to tell";
    accessibility.setFollowsInsertions(false);
    EXPECT_FALSE(watchField("Meet me at noon.")) << "the platform cannot follow insertions";
    accessibility.setFollowsInsertions(true);

    auto receipt = watchField("Meet me at noon.");
    EXPECT_EQ(accessibility.insertionFollowers(), 1u);
    receipt->keysSent();
    accessibility.reportInsertion(kTarget, "Meet me at noon.");
    receipt.reset();
    main.runPending(); // the report posted for a receipt that is gone
    EXPECT_EQ(accessibility.insertionFollowers(), 0u);
}

} // namespace
} // namespace talvora
