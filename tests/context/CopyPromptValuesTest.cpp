#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"
#include "context/CopyPromptText.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace talvora {
namespace {

TEST(CopyPromptValuesTest, ReasonsAreEqualByCaseAndHashByCaseAlone) {
    EXPECT_EQ(CopyPromptReason::NoEditableField, CopyPromptReason::NoEditableField);
    EXPECT_NE(CopyPromptReason::NoEditableField, CopyPromptReason::AccessibilityLost);
    const std::hash<CopyPromptReason> hash;
    EXPECT_EQ(hash(CopyPromptReason::AccessibilityLost), hash(CopyPromptReason::AccessibilityLost));
    EXPECT_NE(hash(CopyPromptReason::AccessibilityLost), hash(CopyPromptReason::NoEditableField));
}

TEST(CopyPromptValuesTest, AppsAreEqualOnlyWhenIdentifierAndNameBothAre) {
    const CopyPromptApp notes{"com.example.notes", "Notes"};
    EXPECT_EQ(notes, (CopyPromptApp{"com.example.notes", "Notes"}));
    EXPECT_NE(notes, (CopyPromptApp{"com.example.notes", "Notes 2"}));
    EXPECT_NE(notes, (CopyPromptApp{"com.example.Notes", "Notes"}));
}

TEST(CopyPromptValuesTest, AnAppIsNamedByItsTrimmedNameOrElseItsIdentifier) {
    struct Case {
        const char* name;
        const char* bundleID;
        std::optional<const char*> localizedName;
        std::optional<CopyPromptApp> expected;
    };
    const Case cases[] = {
        {"both trimmed", " \tcom.example.mail\n", "  Mail \n", CopyPromptApp{"com.example.mail", "Mail"}},
        {"no name", "com.example.mail", std::nullopt, CopyPromptApp{"com.example.mail", "com.example.mail"}},
        {"blank name", "com.example.mail", " \n\u2028",
         CopyPromptApp{"com.example.mail", "com.example.mail"}},
        {"inner spaces stay", "com.example.mail", " Mail  Pro ",
         CopyPromptApp{"com.example.mail", "Mail  Pro"}},
        {"blank identifier", " \n ", "Mail", std::nullopt},
        {"empty identifier", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string_view> localizedName;
        if (c.localizedName) localizedName = *c.localizedName;
        EXPECT_EQ(CopyPromptApp::named(c.bundleID, localizedName), c.expected);
    }
}

TEST(CopyPromptValuesTest, AlwaysPasteIsOfferedOnlyForAnotherAppThatDoesNotAcceptPasteYet) {
    struct Case {
        const char* name;
        CopyPromptReason reason;
        const char* frontmost;
        bool alwaysAcceptsPaste;
        bool offered;
    };
    const Case cases[] = {
        {"a missing text field in another app", CopyPromptReason::NoEditableField, "com.example.mail", false,
         true},
        {"lost accessibility", CopyPromptReason::AccessibilityLost, "com.example.mail", false, false},
        {"the app already always accepts paste", CopyPromptReason::NoEditableField, "com.example.mail", true,
         false},
        {"this application itself", CopyPromptReason::NoEditableField, "com.talvora.Talvora.dev", false,
         false},
        {"this application, untrimmed", CopyPromptReason::NoEditableField, " com.talvora.Talvora.dev\n",
         false, false},
        {"no frontmost identifier", CopyPromptReason::NoEditableField, "  ", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = CopyPromptApp::offeredForAlwaysPaste(c.reason, c.frontmost, "Mail",
                                                        "com.talvora.Talvora.dev", c.alwaysAcceptsPaste);
        EXPECT_EQ(app.has_value(), c.offered);
        if (app) {
            EXPECT_EQ(*app, (CopyPromptApp{"com.example.mail", "Mail"}));
        }
    }
    // An application without a name is offered under its identifier.
    EXPECT_EQ(CopyPromptApp::offeredForAlwaysPaste(CopyPromptReason::NoEditableField, "org.example.term",
                                                   std::nullopt, "com.talvora.Talvora", false),
              (CopyPromptApp{"org.example.term", "org.example.term"}));
}

TEST(CopyPromptValuesTest, TextsSayWhyAndNameTheApp) {
    EXPECT_EQ(CopyPromptText::title(CopyPromptReason::NoEditableField),
              "Select a textbox first, then dictate");
    EXPECT_EQ(CopyPromptText::title(CopyPromptReason::AccessibilityLost),
              "Accessibility bus is not running or not enabled");
    // The user had a text field: the prompt says the text did not get there, not to select one.
    EXPECT_EQ(CopyPromptText::title(CopyPromptReason::NotTypedThere),
              "Couldn't type the text there. Copy it and paste it instead");
    EXPECT_EQ(CopyPromptText::permissionAction(CopyPromptReason::NotTypedThere), "");
    EXPECT_EQ(CopyPromptText::alwaysPasteLabel("Mail", false), "Always paste in Mail");
    EXPECT_EQ(CopyPromptText::alwaysPasteLabel("Mail", true), "Always pasting in Mail");
    EXPECT_EQ(CopyPromptText::alwaysPasteToolTip("Mail", false),
              "Skip the focus check in Mail and paste there from now on. Removable in Settings ▸ Shortcuts & "
              "Input.");
    EXPECT_EQ(CopyPromptText::alwaysPasteToolTip("Mail", true),
              "Mail is now in Settings ▸ Shortcuts & Input ▸ Apps that always receive paste.");
}

} // namespace
} // namespace talvora
