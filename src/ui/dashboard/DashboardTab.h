#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvora {

// The pages of the dashboard, in sidebar order.
enum class DashboardTab { Home, Dictionary, Snippets, Meetings, Transforms, Styles };

struct DashboardTabInfo {
    DashboardTab tab;
    std::string_view id; // the raw value
    std::string_view title; // sidebar label, accessible name and window title
    std::string_view icon; // a symbol name
    std::string_view viewFile; // the page's view, in the dashboard folder
};

inline constexpr std::array<DashboardTabInfo, 6> kDashboardTabs{{
    {DashboardTab::Home, "home", "Dictation", "waveform", "DashboardHomeView.qml"},
    {DashboardTab::Dictionary, "dictionary", "Dictionary", "text.book.closed", "DashboardDictionaryView.qml"},
    {DashboardTab::Snippets, "snippets", "Snippets", "scissors", "DashboardSnippetsView.qml"},
    {DashboardTab::Meetings, "meetings", "Meetings", "calendar", "DashboardMeetingsView.qml"},
    {DashboardTab::Transforms, "transforms", "Transforms", "wand.and.stars", "DashboardTransformsView.qml"},
    {DashboardTab::Styles, "styles", "Styles", "textformat", "DashboardStylesView.qml"},
}};

inline const DashboardTabInfo& info(DashboardTab tab) { return kDashboardTabs[static_cast<size_t>(tab)]; }

inline std::optional<DashboardTab> dashboardTabFromRaw(std::string_view raw) {
    for (const auto& t : kDashboardTabs)
        if (t.id == raw) return t.tab;
    return std::nullopt;
}

// The page shown for a selection: nothing selected shows the home page.
inline DashboardTab shownDashboardTab(std::optional<DashboardTab> selection) {
    return selection.value_or(DashboardTab::Home);
}

} // namespace talvora
