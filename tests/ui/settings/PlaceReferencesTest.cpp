// Texts that send the user somewhere ("Removable in Settings ▸ Shortcuts & Input", "turn this off in
// Settings → General", "see Language & Model", "the Styles page") name a place that exists under that
// name: a tab of the settings window as its sidebar lists it, a card on that tab, or a page of the
// dashboard. The texts are read from the sources, so a text added anywhere later is checked too.
#include "ui/dashboard/DashboardTab.h"

#include "ui/support/ApplicationTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QQuickItem>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::literalTexts;
using testing::SourceText;

// ---- Finding the places a text names ----

// A place named in a text: a path from the settings window or the dashboard ("Settings", "Shortcuts &
// Input", "Apps that always receive paste"), or a bare name whose window the text does not say.
struct PlaceReference {
    enum class Root { Settings, Dashboard, Bare };
    Root root = Root::Bare;
    std::vector<std::string> path; // below the root; one name for a bare reference
    std::string quoted; // the words as the text has them
};

std::string trimmed(std::string s) {
    const auto isBlank = [](unsigned char ch) { return std::isspace(ch) != 0; };
    while (!s.empty() && isBlank(s.back())) s.pop_back();
    size_t first = 0;
    while (first < s.size() && isBlank(s[first])) ++first;
    return s.substr(first);
}

std::vector<PlaceReference> placeReferences(const std::string& text) {
    std::vector<PlaceReference> found;
    // "Settings ▸ A ▸ B", "Settings → A", "Settings > A" (and the same from the Dashboard). The desktop's
    // own settings ("System Settings", "Keyboard Settings", "GNOME's Settings") are not ours.
    static const std::regex path(
        R"re((^|[^A-Za-z])(Settings|Dashboard)((?:\s*(?:▸|→|›|>)\s*(?:(?!▸|→|›|>|“|”|—)[^.,;:!?()"\n])+)+))re");
    for (std::sregex_iterator it(text.begin(), text.end(), path), end; it != end; ++it) {
        const auto before = text.substr(0, static_cast<size_t>(it->position(2)));
        if (std::regex_search(before, std::regex(R"((System|Keyboard|desktop's|GNOME's)\s*$)"))) continue;
        PlaceReference reference;
        reference.root = (*it)[2] == "Settings" ? PlaceReference::Root::Settings : PlaceReference::Root::Dashboard;
        reference.quoted = trimmed((*it)[2].str() + (*it)[3].str());
        static const std::regex separator(R"(\s*(?:▸|→|›|>)\s*)");
        const std::string rest = (*it)[3];
        for (std::sregex_token_iterator part(rest.begin(), rest.end(), separator, -1), last; part != last; ++part)
            if (auto name = trimmed(*part); !name.empty()) reference.path.push_back(name);
        found.push_back(std::move(reference));
    }
    // "in Language & Model", "see Overlay & Sound": a tab's name, which has an ampersand.
    static const std::regex ampersand(
        R"(\b(?:in|from|see|See|under|to|open|Open|at|on)\s+(?:the\s+)?([A-Z][A-Za-z]*(?: & [A-Z][A-Za-z]*)+))");
    // "the Run Log tab", "the Styles page": a capitalised name followed by what it is.
    static const std::regex named(R"(\bthe ([A-Z][A-Za-z]*(?:(?: &)? [A-Z][A-Za-z]*)*) (?:tab|page|pane)\b)");
    for (const auto* pattern : {&ampersand, &named})
        for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) {
            PlaceReference reference;
            reference.path = {(*it)[1]};
            reference.quoted = (*it)[0];
            // Already read as part of a path.
            const bool inPath = std::any_of(found.begin(), found.end(), [&](const PlaceReference& r) {
                return r.root != PlaceReference::Root::Bare && r.quoted.find(reference.path[0]) != std::string::npos;
            });
            if (!inPath) found.push_back(std::move(reference));
        }
    return found;
}

// ---- Checking them against the windows ----

struct Places {
    std::vector<std::string> settingsTabs; // sidebar titles
    std::map<std::string, std::vector<std::string>> cards; // card titles by tab title
    std::vector<std::string> dashboardPages;
};

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

// The longest of `names` that `words` begins with, as whole words; the rest of the sentence may follow.
std::optional<std::string> leadingName(const std::string& words, const std::vector<std::string>& names,
                                       bool ignoreCase = false) {
    std::optional<std::string> best;
    const std::string subject = ignoreCase ? lowered(words) : words;
    for (const auto& name : names) {
        const std::string candidate = ignoreCase ? lowered(name) : name;
        const bool leads = subject == candidate || subject.rfind(candidate + " ", 0) == 0;
        if (leads && (!best || name.size() > best->size())) best = name;
    }
    return best;
}

// Why the place cannot be found, or nothing when it exists.
std::optional<std::string> whyNowhere(const PlaceReference& reference, const Places& places) {
    switch (reference.root) {
    case PlaceReference::Root::Settings: {
        if (reference.path.empty()) return std::nullopt;
        const auto tab = leadingName(reference.path[0], places.settingsTabs);
        if (!tab) return "the settings window has no tab \"" + reference.path[0] + "\"";
        if (reference.path.size() == 1) return std::nullopt;
        const auto cards = places.cards.find(*tab);
        if (cards == places.cards.end() || !leadingName(reference.path[1], cards->second, true))
            return "the " + *tab + " tab has no card \"" + reference.path[1] + "\"";
        if (reference.path.size() > 2) return "nothing is named inside a card";
        return std::nullopt;
    }
    case PlaceReference::Root::Dashboard:
        if (reference.path.empty() || leadingName(reference.path[0], places.dashboardPages)) return std::nullopt;
        return "the dashboard has no page \"" + reference.path[0] + "\"";
    case PlaceReference::Root::Bare:
        if (std::count(places.settingsTabs.begin(), places.settingsTabs.end(), reference.path[0]) ||
            std::count(places.dashboardPages.begin(), places.dashboardPages.end(), reference.path[0]))
            return std::nullopt;
        return "no tab or page is named \"" + reference.path[0] + "\"";
    }
    return std::nullopt;
}

// ---- The reader and the check on small texts ----

TEST(PlaceReferencesTest, TheReaderTakesTheTextsAsTheUserSeesThem) {
    const std::string cpp = R"cpp(
        // A comment "in Settings ▸ Nowhere" is no text.
        /* nor "in Settings ▸ Nowhere" here */
        const char c = '"';
        int n = 1'000;
        auto a = std::string(name) + " is now in Settings \u25B8 Shortcuts & Input "
                                     "\u25B8 Apps that always receive paste.";
        auto b = "turn this off in Settings \u2192 General.";
    )cpp";
    const auto texts = literalTexts(cpp, false, "a.cpp");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, " is now in Settings ▸ Shortcuts & Input ▸ Apps that always receive paste.");
    EXPECT_EQ(texts[0].line, 6);
    EXPECT_EQ(texts[1].text, "turn this off in Settings → General.");

    const std::string qml = R"qml(
        text: "Pick how " + setupModel.displayName + " appears. Change it in " +
              'Overlay & Sound' + "."
    )qml";
    const auto qmlTexts = literalTexts(qml, true, "a.qml");
    ASSERT_EQ(qmlTexts.size(), 2u);
    EXPECT_EQ(qmlTexts[1].text, " appears. Change it in Overlay & Sound.");
}

TEST(PlaceReferencesTest, ThePlacesATextNamesAreFoundAndCheckedAgainstTheWindows) {
    const Places places{{"General", "Shortcuts & Input", "Run Log"},
                        {{"Shortcuts & Input", {"Dictation Shortcuts", "Apps That Always Receive Paste"}}},
                        {"Dictation", "Styles"}};
    struct Case {
        const char* text;
        size_t references;
        std::optional<std::string> problem; // of the first reference
    };
    const Case cases[] = {
        {"Removable in Settings ▸ Shortcuts & Input.", 1, std::nullopt},
        {"X is now in Settings ▸ Shortcuts & Input ▸ Apps that always receive paste.", 1, std::nullopt},
        {"Removable in Settings ▸ Shortcuts and Input.", 1,
         "the settings window has no tab \"Shortcuts and Input\""},
        {"X is now in Settings ▸ Shortcuts & Input ▸ Paste apps.", 1,
         "the Shortcuts & Input tab has no card \"Paste apps\""},
        {"then turn this off in Settings → General and restart", 1, std::nullopt},
        {"turn this off in Settings → Appearance.", 1, "the settings window has no tab \"Appearance\""},
        {"retry it in Settings > Run Log.", 1, std::nullopt},
        {"recover from Dashboard ▸ Styles", 1, std::nullopt},
        {"recover from Dashboard ▸ History", 1, "the dashboard has no page \"History\""},
        {"See Language & Model.", 1, "no tab or page is named \"Language & Model\""},
        {"Alert sounds are switched off in Shortcuts & Input.", 1, std::nullopt},
        {"Open the Run Log tab.", 1, std::nullopt},
        {"Open the History page.", 1, "no tab or page is named \"History\""},
        {"Open System Settings > Privacy & Security > Accessibility.", 0, std::nullopt},
        {"Open Keyboard Settings", 0, std::nullopt},
        {"set one in GNOME's Settings ▸ Keyboard ▸ Keyboard Shortcuts", 0, std::nullopt},
        {"You can change this anytime in Settings.", 0, std::nullopt},
        {"Dismissed — recoverable in Dashboard", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto references = placeReferences(c.text);
        ASSERT_EQ(references.size(), c.references);
        if (!references.empty()) {
            EXPECT_EQ(whyNowhere(references.front(), places), c.problem);
        }
    }
}

// ---- Every text of the application ----

// A card of a settings page: the kit's titled card, or a section built on it.
bool isSettingsCard(QQuickItem* item) {
    const QMetaObject* meta = item->metaObject();
    return meta->indexOfProperty("title") >= 0 && meta->indexOfProperty("icon") >= 0 &&
           meta->indexOfProperty("contentSpacing") >= 0;
}

// The tabs and cards of the settings window as it draws them, opened on the fake services, and the
// dashboard's pages.
Places placesOfTheWindows() {
    Places places;
    for (const auto& page : kDashboardTabs) places.dashboardPages.emplace_back(page.title);

    testing::WindowServicesFixture fixture;
    testing::visitSettingsTabs(fixture, [&](const std::string& title, QQuickItem* page) {
        places.settingsTabs.push_back(title);
        auto& cards = places.cards[title];
        testing::collectItems(page, [&](QQuickItem* item) {
            if (isSettingsCard(item)) cards.push_back(item->property("title").toString().toStdString());
        });
    });
    return places;
}

TEST(PlaceReferencesTest, EveryPlaceTheApplicationsTextsNameExists) {
    const Places places = placesOfTheWindows();
    ASSERT_GE(places.settingsTabs.size(), 11u);
    ASSERT_FALSE(places.cards.at("Shortcuts & Input").empty());

    std::vector<std::string> nowhere;
    std::vector<std::string> checked;
    for (const auto& text : testing::applicationSourceTexts())
        for (const auto& reference : placeReferences(text.text)) {
            const std::string where =
                text.file + ":" + std::to_string(text.line) + ": \"" + reference.quoted + "\"";
            checked.push_back(where);
            if (auto problem = whyNowhere(reference, places)) nowhere.push_back(where + ": " + *problem);
        }
    EXPECT_THAT(nowhere, ::testing::IsEmpty());
    // The reader found the texts it is meant to find.
    EXPECT_THAT(checked, ::testing::Contains(::testing::HasSubstr("context/CopyPromptText.cpp")));
    EXPECT_THAT(checked, ::testing::Contains(::testing::HasSubstr("ui/settings/GeneralSettingsModel.cpp")));
    EXPECT_THAT(checked, ::testing::Contains(::testing::HasSubstr("ui/settings/MeetingsSettings.cpp")));
}

} // namespace
} // namespace talvora
