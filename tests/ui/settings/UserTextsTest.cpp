// Every text a user reads is in words a user reads and about this computer: no internal code (a case
// name such as "deviceNotEligible", a settings key such as "overlay_style") and no name of another
// platform's products, programs or hardware, nor of the service that hosts the releases. The texts are
// read where they are written (every string of the sources), where they are drawn (every tab of the
// settings window) and where they are put together at run time (the notices and errors a user is shown).
#include "KeldrinCore/HubClientError.h"
#include "Meetings/MeetingNotesGenerator.h"
#include "Selection/SelectionChatSession.h"
#include "Selection/TransformHotkeyDispatcher.h"
#include "Transcription/TranscriptionEngine.h"
#include "Translation/TranslationService.h"
#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/SmartCleanupError.h"
#include "services/ReleaseLookup.h"
#include "services/UpdateInstallError.h"
#include "ui/settings/OverlaySoundSettings.h"
#include "ui/settings/VoiceCleanupSettings.h"
#include "ui/setup/OverlayStyleOption.h"

#include "ui/support/ApplicationTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace talvora {
namespace {

// ---- What a user should never read ----

// Internal codes: words in camelCase ("deviceNotEligible") and keys in snake_case ("overlay_style").
std::vector<std::string> internalCodesIn(const std::string& text) {
    static const std::regex code(R"(\b(?:[a-z]+(?:[A-Z][a-z0-9]*)+|[a-z]+(?:_[a-z0-9]+)+)\b)");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

// Names of another platform's products, programs and hardware ("Dynamic island", "menu bar", "Finder",
// "⌘"), and of the service that hosts the releases. Linux programs (Thunderbird, Slack, Teams, Zoom) and
// KDE's own "System Settings" are not among them.
std::vector<std::string> foreignNamesIn(const std::string& text) {
    static const std::regex name(
        R"((?:\b(?:[Dd]ynamic [Ii]sland|[Nn]otch(?:es)?|[Ii]sland|macOS|Macs?|Finder|Dock|Spotlight|Safari|iCloud|)"
        R"(Apple|Keychain|System Preferences|Loopback|FaceTime|Siri|Launchpad|App Store|Gatekeeper|Touch ID|)"
        R"(Mission Control|Control Center|[Mm]enu [Bb]ar|Cmd|hdiutil|DMG|[Gg]it[Hh]ub|in Mail)\b)|⌘|⌥)");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

// What is wrong with a text, or nothing.
std::string problemsOf(const std::string& text) {
    std::string problems;
    for (const auto& code : internalCodesIn(text)) problems += " code \"" + code + "\"";
    for (const auto& name : foreignNamesIn(text)) problems += " name \"" + name + "\"";
    return problems;
}

TEST(UserTextsTest, TheSearchFindsCodesAndOtherPlatformsNamesAndLeavesPlainWords) {
    struct Case {
        const char* text;
        std::vector<std::string> codes, names;
    };
    const Case cases[] = {
        {"basic cleanup used (On-device smart cleanup is unavailable: deviceNotEligible)",
         {"deviceNotEligible"},
         {}},
        {"Stored as overlay_style", {"overlay_style"}, {}},
        {"Dynamic island", {}, {"Dynamic island"}},
        {"The floating pill and the dynamic island show", {}, {"dynamic island"}},
        {"buttoned-up in Mail.", {}, {"in Mail"}},
        {"Virtual devices from other apps \u2014 Teams, Zoom, Loopback \u2014", {}, {"Loopback"}},
        {"Could not resolve host: api.github.com", {}, {"github"}},
        {"Press \u2318K in the menu bar", {}, {"\u2318", "menu bar"}},
        // Plain words, Linux programs and KDE's own settings pass.
        {"Choose and download one in Settings \u25B8 Voice & Cleanup.", {}, {}},
        {"casual in Slack, buttoned-up in Thunderbird. Open System Settings, Shortcuts.", {}, {}},
        {"When a Zoom, Google Meet, Teams, or Webex call is active", {}, {}},
        {"Version 0.1.0 (0a1b2c3d4e5f) \u00b7 Parakeet TDT v3 \u00b7 483 MB \u00b7 Hands-free mode", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(internalCodesIn(c.text), c.codes);
        EXPECT_EQ(foreignNamesIn(c.text), c.names);
    }
}

// ---- Where the texts are written ----

TEST(UserTextsTest, NoTextOfTheSourcesNamesAnotherPlatform) {
    std::vector<std::string> found;
    size_t sentences = 0;
    for (const auto& text : testing::applicationSourceTexts()) {
        // Words a user reads have spaces between them; a lone word is a key, an identifier or a raw value.
        if (text.text.find(' ') == std::string::npos) continue;
        ++sentences;
        for (const auto& name : foreignNamesIn(text.text))
            found.push_back(text.file + ":" + std::to_string(text.line) + ": \"" + name + "\" in \"" +
                            text.text + "\"");
    }
    EXPECT_THAT(found, ::testing::IsEmpty());
    EXPECT_GT(sentences, 2000u) << "the reader found the texts it is meant to find";
}

// ---- Where they are drawn ----

TEST(UserTextsTest, EveryTabOfTheSettingsWindowShowsPlainWords) {
    testing::WindowServicesFixture fixture;
    // As on a computer without a language model, where the codes used to show.
    fixture.languageModel.setAvailability(
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));
    std::vector<std::string> found;
    size_t tabs = 0, texts = 0;
    testing::visitSettingsTabs(fixture, [&](const std::string& title, QQuickItem* page) {
        ++tabs;
        testing::collectItems(page, [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            for (const char* property : {"text", "title", "placeholderText"}) {
                const std::string text = item->property(property).toString().toStdString();
                if (text.empty()) continue;
                ++texts;
                if (auto problems = problemsOf(text); !problems.empty())
                    found.push_back(title + ": \"" + text + "\":" + problems);
            }
        });
    });
    EXPECT_THAT(found, ::testing::IsEmpty());
    EXPECT_GE(tabs, 11u);
    EXPECT_GT(texts, 200u);
}

// ---- Where they are put together ----

// The notices and errors built at run time from a reason, a code or a cause: each as a user reads it.
std::vector<std::string> runtimeNotices() {
    using Reason = LanguageModelUnavailableReason;
    std::vector<std::string> notices;
    for (Reason reason :
         {Reason::DeviceNotEligible, Reason::AppleIntelligenceNotEnabled, Reason::ModelNotReady}) {
        const Error cleanup = SmartCleanupError::unavailable(reason);
        AppState::TranscriptProcessingOutcome fallback;
        fallback.kind = AppState::TranscriptProcessingOutcome::Kind::SmartCleanupFallback;
        fallback.text = cleanup.localizedDescription();
        notices.push_back(fallback.statusMessage(false));
        notices.push_back(TransformHotkeyDispatcher::friendly(cleanup));
        notices.push_back(LanguageModelGenerationError::unavailable(reason).localizedDescription());
        notices.push_back(
            translationerror::makeModelUnavailable({"fr", "French"}, reason).localizedDescription());
        notices.push_back(MeetingNotesError::unavailable(reason).localizedDescription());
        notices.push_back(SelectionChatError::unavailable(reason).localizedDescription());
        notices.push_back(
            VoiceCleanupSettings::readiness(LanguageModelAvailability::unavailable(reason)).text);
    }
    for (auto engine : kTranscriptionEngineIDs) {
        notices.push_back(TranscriptionEngineError::engineUnavailable(engine).localizedDescription());
        notices.push_back(TranscriptionEngineError::modelNotInstalled(engine).localizedDescription());
    }
    for (int code = UpdateInstallError::unpackFailed; code <= UpdateInstallError::publisherUnverifiable;
         ++code)
        notices.push_back(
            UpdateInstallError::make(static_cast<UpdateInstallError::Code>(code), "detail").message);
    // Offline: the transfer's own words name the host.
    for (const Error& transfer :
         {keldrin::HubClientError::networkError("Could not resolve host: api.github.com"),
          keldrin::HubClientError::responseError("the answer is larger than 8 MB")})
        notices.push_back(ReleaseLookup::transferFailure(transfer).localizedDescription());
    for (RecordingOverlayChoice choice : kAllRecordingOverlayChoices) {
        const auto option = overlayStyleOptionText(choice);
        notices.push_back(option.title);
        notices.push_back(option.description);
        notices.push_back(OverlaySoundSettings::livePreviewFootnote(choice));
        notices.push_back(overlayStyleOptionWarning(choice, true));
    }
    return notices;
}

TEST(UserTextsTest, NoticesBuiltAtRunTimeSayWhatIsMissingInPlainWords) {
    std::vector<std::string> found;
    const auto notices = runtimeNotices();
    for (const auto& notice : notices)
        if (auto problems = problemsOf(notice); !problems.empty())
            found.push_back("\"" + notice + "\":" + problems);
    EXPECT_THAT(found, ::testing::IsEmpty());
    EXPECT_GT(notices.size(), 40u);
}

} // namespace
} // namespace talvora
