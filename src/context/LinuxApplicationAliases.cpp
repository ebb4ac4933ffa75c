#include "context/LinuxApplicationAliases.h"

#include "foundation/Text.h"

#include <algorithm>
#include <array>
#include <string>

namespace talvora::linuxapplicationaliases {

namespace {

// Desktop-file ids and window classes, lower case.
constexpr std::array<std::string_view, 53> kTerminals{"org.gnome.terminal",
                                                      "gnome-terminal",
                                                      "gnome-terminal-server",
                                                      "org.gnome.console",
                                                      "kgx",
                                                      "org.gnome.ptyxis",
                                                      "ptyxis",
                                                      "org.kde.konsole",
                                                      "konsole",
                                                      "xterm",
                                                      "uxterm",
                                                      "debian-xterm",
                                                      "debian-uxterm",
                                                      "koi8rxterm",
                                                      "kitty",
                                                      "alacritty",
                                                      "org.alacritty.alacritty",
                                                      "org.wezfurlong.wezterm",
                                                      "wezterm",
                                                      "wezterm-gui",
                                                      "ghostty",
                                                      "com.mitchellh.ghostty",
                                                      "foot",
                                                      "footclient",
                                                      "org.codeberg.dnkl.foot",
                                                      "org.codeberg.dnkl.footclient",
                                                      "xfce4-terminal",
                                                      "mate-terminal",
                                                      "lxterminal",
                                                      "qterminal",
                                                      "org.lxqt.qterminal",
                                                      "terminator",
                                                      "tilix",
                                                      "com.gexperts.tilix",
                                                      "urxvt",
                                                      "rxvt-unicode",
                                                      "rxvt",
                                                      "st",
                                                      "st-256color",
                                                      "sakura",
                                                      "guake",
                                                      "org.guake.guake",
                                                      "tilda",
                                                      "terminology",
                                                      "io.elementary.terminal",
                                                      "com.raggesilver.blackbox",
                                                      "cool-retro-term",
                                                      "contour",
                                                      "org.contourterminal.contour",
                                                      "rio",
                                                      "tabby",
                                                      "hyper",
                                                      "com.system76.cosmicterm"};

// Window classes and Debian's desktop-file ids of the xterm family (urxvtc's windows are urxvt's class).
constexpr std::array<std::string_view, 8> kPrimarySelectionTerminals{
    "xterm", "uxterm", "debian-xterm", "debian-uxterm", "koi8rxterm", "urxvt", "rxvt-unicode", "rxvt"};

// Window classes and desktop-file ids of Emacs and gvim builds with a window of their own.
constexpr std::array<std::string_view, 7> kShiftInsertEditors{
    "emacs", "emacsclient", "emacs-gtk", "emacs-lucid", "org.gnu.emacs", "gvim", "org.vim.gvim"};

constexpr std::array<std::string_view, 22> kCodeEditors{"code",
                                                        "code-oss",
                                                        "code-url-handler",
                                                        "codium",
                                                        "vscodium",
                                                        "com.visualstudio.code",
                                                        "com.vscodium.codium",
                                                        "sublime_text",
                                                        "sublime-text",
                                                        "com.sublimetext.three",
                                                        "org.kde.kate",
                                                        "kate",
                                                        "geany",
                                                        "org.geany.geany",
                                                        "org.gnome.builder",
                                                        "emacs",
                                                        "gvim",
                                                        "nvim-qt",
                                                        "neovide",
                                                        "lapce",
                                                        "dev.lapce.lapce",
                                                        "dev.zed.zed"};
constexpr std::string_view kJetBrainsPrefix = "jetbrains-";

constexpr std::array<std::string_view, 14> kMailClients{"thunderbird",
                                                        "thunderbird-esr",
                                                        "org.mozilla.thunderbird",
                                                        "mozilla-thunderbird",
                                                        "evolution",
                                                        "org.gnome.evolution",
                                                        "geary",
                                                        "org.gnome.geary",
                                                        "kmail",
                                                        "org.kde.kmail2",
                                                        "claws-mail",
                                                        "mailspring",
                                                        "betterbird",
                                                        "eu.betterbird.betterbird"};

constexpr std::array<std::string_view, 6> kWordProcessors{"libreoffice-writer",
                                                          "org.libreoffice.libreoffice.writer",
                                                          "abiword",
                                                          "com.abisource.abiword",
                                                          "calligrawords",
                                                          "org.kde.calligrawords"};

struct MeetingAlias {
    std::string_view linuxId;
    std::string_view bundleIdentifier;
};

// Desktop-file ids (Debian packages, vendors' packages, Flatpak), window classes and program names, lower
// case, of the call applications and browsers the meeting tables name.
constexpr MeetingAlias kMeetingAliases[] = {
    // Zoom: the vendor's package, the Flatpak, the program and its window class.
    {"zoom", "us.zoom.xos"},
    {"us.zoom.zoom", "us.zoom.xos"},
    {"zoomlauncher", "us.zoom.xos"},
    // Microsoft Teams: the community client (packages, Flatpak and Snap names), and the retired
    // Linux client of the vendor.
    {"teams-for-linux", "com.microsoft.teams2"},
    {"com.github.ismaelmartinez.teams_for_linux", "com.microsoft.teams2"},
    {"teams-for-linux_teams-for-linux", "com.microsoft.teams2"},
    {"teams", "com.microsoft.teams"},
    {"teams-insiders", "com.microsoft.teams"},
    {"microsoft teams - preview", "com.microsoft.teams"},
    // Webex: the vendor's package installs its program as CiscoCollabHost.
    {"webex", "com.cisco.webexmeetingsapp"},
    {"ciscocollabhost", "com.cisco.webexmeetingsapp"},
    {"com.cisco.webex", "com.cisco.webexmeetingsapp"},
    // Slack.
    {"slack", "com.tinyspeck.slackmacgap"},
    {"com.slack.slack", "com.tinyspeck.slackmacgap"},
    {"slack_slack", "com.tinyspeck.slackmacgap"},
    // Discord, with its test channels.
    {"discord", "com.hnc.Discord"},
    {"com.discordapp.discord", "com.hnc.Discord"},
    {"discord-ptb", "com.hnc.Discord"},
    {"discordptb", "com.hnc.Discord"},
    {"com.discordapp.discordptb", "com.hnc.Discord"},
    {"discord-canary", "com.hnc.Discord"},
    {"discordcanary", "com.hnc.Discord"},
    {"com.discordapp.discordcanary", "com.hnc.Discord"},
    // Google Chrome (the program is "chrome").
    {"google-chrome", "com.google.Chrome"},
    {"google-chrome-stable", "com.google.Chrome"},
    {"google-chrome-beta", "com.google.Chrome"},
    {"google-chrome-unstable", "com.google.Chrome"},
    {"com.google.chrome", "com.google.Chrome"},
    {"chrome", "com.google.Chrome"},
    // Microsoft Edge (the program is "msedge").
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"microsoft-edge-stable", "com.microsoft.edgemac"},
    {"microsoft-edge-beta", "com.microsoft.edgemac"},
    {"microsoft-edge-dev", "com.microsoft.edgemac"},
    {"com.microsoft.edge", "com.microsoft.edgemac"},
    {"msedge", "com.microsoft.edgemac"},
    // Brave.
    {"brave-browser", "com.brave.Browser"},
    {"brave-browser-stable", "com.brave.Browser"},
    {"brave-browser-beta", "com.brave.Browser"},
    {"brave-browser-nightly", "com.brave.Browser"},
    {"com.brave.browser", "com.brave.Browser"},
    {"brave", "com.brave.Browser"},
    // Firefox: Debian's ESR, Mozilla's packages and the Flatpak; the window class is "firefox" or
    // "firefox-esr", content processes report "firefox-bin".
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"firefox-bin", "org.mozilla.firefox"},
    {"firefox_firefox", "org.mozilla.firefox"},
    {"org.mozilla.firefox", "org.mozilla.firefox"},
    {"firefox-developer-edition", "org.mozilla.firefox"},
    {"firefox-nightly", "org.mozilla.firefox"},
    {"firefox-beta", "org.mozilla.firefox"},
};

template <size_t N> bool listed(const std::array<std::string_view, N>& table, std::string_view id) {
    return std::find(table.begin(), table.end(), id) != table.end();
}

} // namespace

bool isTerminal(std::string_view applicationId) {
    return listed(kTerminals, text::lowercased(applicationId));
}

bool pastesPrimarySelection(std::string_view applicationId) {
    return listed(kPrimarySelectionTerminals, text::lowercased(applicationId));
}

bool pastesOnShiftInsert(std::string_view applicationId) {
    return listed(kShiftInsertEditors, text::lowercased(applicationId));
}

std::optional<AppWritingContext> writingContext(std::string_view applicationId) {
    const std::string id = text::lowercased(text::trimmed(applicationId));
    if (id.empty()) return std::nullopt;
    if (listed(kTerminals, id) || listed(kCodeEditors, id) || id.starts_with(kJetBrainsPrefix))
        return AppWritingContext::CodeOrTerminal;
    if (listed(kMailClients, id)) return AppWritingContext::Email;
    if (listed(kWordProcessors, id)) return AppWritingContext::Document;
    return std::nullopt;
}

std::optional<std::string_view> meetingBundleIdentifier(std::string_view applicationId) {
    const std::string id = text::lowercased(text::trimmed(applicationId));
    for (const auto& alias : kMeetingAliases)
        if (alias.linuxId == id) return alias.bundleIdentifier;
    return std::nullopt;
}

std::vector<std::string_view> linuxIdentifiersOf(std::string_view bundleIdentifier) {
    std::vector<std::string_view> ids;
    for (const auto& alias : kMeetingAliases)
        if (alias.bundleIdentifier == bundleIdentifier) ids.push_back(alias.linuxId);
    return ids;
}

AppWritingContext classify(std::optional<std::string_view> appName,
                           std::optional<std::string_view> bundleIdentifier,
                           std::optional<std::string_view> windowTitle) {
    AppWritingContext context = appwritingcontext::classify(appName, bundleIdentifier, windowTitle);
    if (context != AppWritingContext::Neutral || !bundleIdentifier) return context;
    return writingContext(*bundleIdentifier).value_or(AppWritingContext::Neutral);
}

} // namespace talvora::linuxapplicationaliases
