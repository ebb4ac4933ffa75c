#pragma once

// Opens one of the application's windows as a user does: a click on the status icon in the tray, then an
// item of its menu. The menu is a pop-up that the accessibility tree does not list, so its items are
// reached from the keyboard, counted from the bottom, where the menu does not change while no update is
// offered (the tests' builds carry no build tag, so nothing checks on its own): "Quit" (1), "Check for
// Updates" (2), "Settings…" (3), "Re-run Setup…" (4), "Open <name>…" (5, the dashboard).

#include "e2e/DictationHarness.h"
#include "e2e/SetupWindow.h"
#include "e2e/UiDriver.h"

#include "platform/linux/X11Headers.h"

#include <string>
#include <vector>

namespace talvora::testing {

enum class StatusMenuItem { Quit = 1, CheckForUpdates = 2, Settings = 3, RerunSetup = 4, Dashboard = 5 };

// What shows that a window is open: the settings window's sidebar (its title follows the tab shown), the
// setup window's title.
inline UiQuery settingsSidebar() {
    UiQuery query;
    query.role = "list";
    query.name = "Settings";
    return query;
}
// The dashboard's sidebar (its window's title follows the page shown).
inline UiQuery dashboardSidebar() {
    UiQuery query;
    query.role = "list";
    query.name = "Dashboard";
    return query;
}
inline UiQuery setupWindow() {
    UiQuery query;
    query.role = "frame";
    query.name = kSetupTitle;
    return query;
}

// Chooses the item and waits for `shows` to be on screen in a window with the keyboard focus; that
// element (its `windowObject` names the window), or nothing with `failure` set.
inline std::optional<UiElement> openFromStatusMenu(DictationHarness& harness, UiDriver& ui,
                                                   StatusMenuItem item, const UiQuery& shows,
                                                   std::string& failure) {
    auto icon = harness.waitForStatusIcon(std::chrono::seconds(15));
    if (!icon) {
        failure = "the status icon did not show in the tray";
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        ui.clickAt(icon->first, icon->second);
        if (!harness.waitForPopup(std::chrono::seconds(5))) continue;
        // The open menu has the keyboard; the first Up selects its last item.
        for (int i = 0; i < static_cast<int>(item); ++i) ui.tapKey(XK_Up);
        ui.tapKey(XK_Return);
        auto shown = ui.waitFor(shows, std::chrono::seconds(5));
        if (!shown) {
            ui.tapKey(XK_Escape);
            continue;
        }
        // Keys go to it from now on, as they do once a user sees it in front.
        if (ui.waitForActiveWindow(shown->windowObject, std::chrono::seconds(5))) return shown;
        failure = "the window opened without the keyboard focus";
        return std::nullopt;
    }
    failure =
        "the status menu did not open the window with " + shows.describe() + "; on screen:\n" + ui.dump();
    return std::nullopt;
}

// The query limited to one window.
inline UiQuery within(UiQuery query, const AtSpiObject& window) {
    query.inWindow = window;
    return query;
}

// Opens the settings window from the status menu and clicks the sidebar row titled `tab`. The window is
// known by its sidebar, since its title follows the tab shown; nothing, with `failure` set, when it did
// not open.
inline std::optional<AtSpiObject> openSettingsTab(DictationHarness& harness, UiDriver& ui,
                                                  const std::string& tab, std::string& failure) {
    const auto sidebar =
        openFromStatusMenu(harness, ui, StatusMenuItem::Settings, settingsSidebar(), failure);
    if (!sidebar) return std::nullopt;
    if (!ui.click(within(labelled(tab), sidebar->windowObject), std::chrono::seconds(10), failure))
        return std::nullopt;
    return sidebar->windowObject;
}

// The rows of a window's sidebar (a list at the window's leading edge), top to bottom.
inline std::vector<UiElement> sidebarRows(UiDriver& ui, const UiElement& sidebar) {
    UiQuery rows;
    rows.role = "list item";
    rows.inWindow = sidebar.windowObject;
    std::vector<UiElement> out;
    for (auto& row : ui.findAll(rows))
        if (row.centreX() >= sidebar.x && row.centreX() < sidebar.x + sidebar.width) out.push_back(row);
    return out;
}

// Clicks the sidebar row titled `page` and waits for its page: the window's title follows the page shown.
inline bool showSidebarPage(UiDriver& ui, const AtSpiObject& window, const std::string& page) {
    UiQuery row;
    row.role = "list item";
    row.name = page;
    row.inWindow = window;
    auto found = ui.waitFor(row, std::chrono::seconds(5));
    if (!found || !ui.click(*found)) return false;
    return UiDriver::poll(std::chrono::seconds(5), [&] {
        auto frame = ui.read(window);
        return frame && frame->name == page;
    });
}

} // namespace talvora::testing
