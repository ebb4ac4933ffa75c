#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// One application's desktop file: its id (the file's path below an applications folder, "/" turned into
// "-", without ".desktop"), its name in the user's language and the window class it declares.
struct DesktopEntry {
    std::string id;
    std::string name;
    std::optional<std::string> startupWMClass;
    std::filesystem::path path;
    // The icon: a name in the desktop's icon theme, or the path of an image file.
    std::optional<std::string> icon;
    // The content types it opens ("text/html", "x-scheme-handler/https", ...), as listed.
    std::vector<std::string> mimeTypes;
    // Left out of the desktop's menus (NoDisplay): a service, a settings module, the desktop's own shell.
    bool noDisplay = false;
    // The desktops whose menus alone list it (OnlyShowIn), and those whose menus leave it out (NotShowIn).
    std::vector<std::string> onlyShowIn;
    std::vector<std::string> notShowIn;

    // Whether the menus of a session running `desktops` (its $XDG_CURRENT_DESKTOP names) list it.
    bool isShownInMenus(const std::vector<std::string>& desktops) const;
};

// The desktop files of the installed applications, found in the XDG applications folders (the user's
// first; an id found twice keeps its first file). Read on first use and again when a folder changed,
// looked at most every few seconds. Safe from any thread.
class DesktopEntryIndex {
public:
    // `folders` in precedence order; `languages` the locale keys for localized names, best first
    // (e.g. {"de_DE", "de"}); `desktops` the names of the session's desktop, for what its menus list.
    DesktopEntryIndex(std::vector<std::filesystem::path> folders = defaultFolders(),
                      std::vector<std::string> languages = currentLanguages(),
                      std::vector<std::string> desktops = currentDesktops());

    // The entry with this id (exact, else ignoring letter case).
    std::optional<DesktopEntry> entry(std::string_view id);
    // The entry whose StartupWMClass is this window class (ignoring letter case); the first one when
    // several declare it.
    std::optional<DesktopEntry> entryForWindowClass(std::string_view windowClass);
    // Every visible application entry, in precedence order.
    std::vector<DesktopEntry> entries();
    // The applications this desktop's menus list (the ones a user opens and works in), in precedence
    // order.
    std::vector<DesktopEntry> menuEntries();
    // The entries that open this content type (exact), in precedence order.
    std::vector<DesktopEntry> entriesOpening(std::string_view mimeType);
    // Goes up whenever the folders were read again because something in them changed.
    std::uint64_t generation();

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS folder's applications.
    static std::vector<std::filesystem::path> defaultFolders();
    // From $LC_ALL, $LC_MESSAGES or $LANG ("de_DE.UTF-8@euro" gives de_DE@euro, de_DE, de@euro, de).
    static std::vector<std::string> currentLanguages();
    static std::vector<std::string> languagesOf(std::string_view locale);
    // From $XDG_CURRENT_DESKTOP ("ubuntu:GNOME" gives ubuntu, GNOME).
    static std::vector<std::string> currentDesktops();
    // Parses one desktop file; nothing when it is not a visible application entry.
    static std::optional<DesktopEntry> parse(const std::filesystem::path& path, std::string id,
                                             const std::vector<std::string>& languages);

private:
    void refreshIfStale();
    std::vector<std::filesystem::file_time_type> folderTimes() const;

    std::vector<std::filesystem::path> folders_;
    std::vector<std::string> languages_;
    std::vector<std::string> desktops_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::chrono::steady_clock::time_point checkedAt_;
    std::vector<std::filesystem::file_time_type> times_;
    std::uint64_t generation_ = 0;
    std::vector<DesktopEntry> entries_; // in precedence order
    std::map<std::string, size_t> byId_;
    std::map<std::string, size_t> byLowerId_;      // the first entry of each lower-case id
    std::map<std::string, size_t> byLowerWMClass_; // the first entry declaring each window class
};

} // namespace talvora
