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

std::optional<AppWritingContext> writingContext(std::string_view applicationId) {
    const std::string id = text::lowercased(text::trimmed(applicationId));
    if (id.empty()) return std::nullopt;
    if (listed(kTerminals, id) || listed(kCodeEditors, id) || id.starts_with(kJetBrainsPrefix))
        return AppWritingContext::CodeOrTerminal;
    if (listed(kMailClients, id)) return AppWritingContext::Email;
    if (listed(kWordProcessors, id)) return AppWritingContext::Document;
    return std::nullopt;
}

AppWritingContext classify(std::optional<std::string_view> appName,
                           std::optional<std::string_view> bundleIdentifier,
                           std::optional<std::string_view> windowTitle) {
    AppWritingContext context = appwritingcontext::classify(appName, bundleIdentifier, windowTitle);
    if (context != AppWritingContext::Neutral || !bundleIdentifier) return context;
    return writingContext(*bundleIdentifier).value_or(AppWritingContext::Neutral);
}

} // namespace talvora::linuxapplicationaliases
