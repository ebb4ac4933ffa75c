#include "platform/linux/DesktopEntryIndex.h"

#include "foundation/Files.h"
#include "foundation/Text.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace talvora {

namespace {

constexpr auto kRecheckInterval = std::chrono::seconds(5);
constexpr size_t kMaxDesktopFile = 256 * 1024;

std::string envOr(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::move(fallback);
}

// The non-empty items of a list separated by `separator`.
std::vector<std::string> splitList(const std::string& list, char separator) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty()) items.push_back(std::move(item));
    return items;
}

bool namesAny(const std::vector<std::string>& listed, const std::vector<std::string>& desktops) {
    return std::any_of(listed.begin(), listed.end(), [&](const std::string& name) {
        return std::any_of(desktops.begin(), desktops.end(), [&](const std::string& desktop) {
            return text::lowercased(name) == text::lowercased(desktop);
        });
    });
}

} // namespace

bool DesktopEntry::isShownInMenus(const std::vector<std::string>& desktops) const {
    if (noDisplay) return false;
    if (!onlyShowIn.empty() && !namesAny(onlyShowIn, desktops)) return false;
    return !namesAny(notShowIn, desktops);
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> folders,
                                     std::vector<std::string> languages, std::vector<std::string> desktops)
    : folders_(std::move(folders)), languages_(std::move(languages)), desktops_(std::move(desktops)) {}

std::vector<std::filesystem::path> DesktopEntryIndex::defaultFolders() {
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("HOME");
    std::string dataHome = envOr("XDG_DATA_HOME", home ? std::string(home) + "/.local/share" : std::string());
    if (!dataHome.empty()) folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    std::stringstream dirs(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty()) folders.emplace_back(std::filesystem::path(dir) / "applications");
    return folders;
}

std::vector<std::string> DesktopEntryIndex::currentLanguages() {
    std::string locale = envOr("LC_ALL", envOr("LC_MESSAGES", envOr("LANG", "")));
    return languagesOf(locale);
}

std::vector<std::string> DesktopEntryIndex::currentDesktops() {
    return splitList(envOr("XDG_CURRENT_DESKTOP", ""), ':');
}

std::vector<std::string> DesktopEntryIndex::languagesOf(std::string_view locale) {
    // lang_COUNTRY.ENCODING@MODIFIER
    std::string_view modifier;
    if (auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view language = locale;
    std::string_view country;
    if (auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        language = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    if (language.empty() || language == "C" || language == "POSIX") return {};
    std::vector<std::string> keys;
    const std::string lang(language);
    if (!country.empty() && !modifier.empty())
        keys.push_back(lang + "_" + std::string(country) + "@" + std::string(modifier));
    if (!country.empty()) keys.push_back(lang + "_" + std::string(country));
    if (!modifier.empty()) keys.push_back(lang + "@" + std::string(modifier));
    keys.push_back(lang);
    return keys;
}

std::optional<DesktopEntry> DesktopEntryIndex::parse(const std::filesystem::path& path, std::string id,
                                                     const std::vector<std::string>& languages) {
    auto contents = files::read(path, kMaxDesktopFile);
    if (!contents) return std::nullopt;
    std::istringstream in(*contents);
    bool inEntry = false;
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key(text::trimmed(std::string_view(line).substr(0, equals)));
        std::string value(text::trimmed(std::string_view(line).substr(equals + 1)));
        values.emplace(std::move(key), std::move(value)); // the first occurrence counts
    }
    const auto value = [&](const std::string& key) -> std::optional<std::string> {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
    if (value("Type") != "Application" || value("Hidden") == "true") return std::nullopt;
    DesktopEntry entry;
    entry.id = std::move(id);
    entry.path = path;
    for (const auto& language : languages) {
        if (auto localized = value("Name[" + language + "]")) {
            entry.name = *localized;
            break;
        }
    }
    if (entry.name.empty()) entry.name = value("Name").value_or("");
    if (entry.name.empty()) return std::nullopt;
    if (auto wmClass = value("StartupWMClass"); wmClass && !wmClass->empty()) entry.startupWMClass = *wmClass;
    if (auto icon = value("Icon"); icon && !icon->empty()) entry.icon = *icon;
    if (auto types = value("MimeType")) entry.mimeTypes = splitList(*types, ';');
    entry.noDisplay = value("NoDisplay") == "true";
    if (auto desktops = value("OnlyShowIn")) entry.onlyShowIn = splitList(*desktops, ';');
    if (auto desktops = value("NotShowIn")) entry.notShowIn = splitList(*desktops, ';');
    return entry;
}

std::vector<std::filesystem::file_time_type> DesktopEntryIndex::folderTimes() const {
    std::vector<std::filesystem::file_time_type> times;
    for (const auto& folder : folders_) {
        std::error_code ec;
        times.push_back(std::filesystem::last_write_time(folder, ec));
    }
    return times;
}

void DesktopEntryIndex::refreshIfStale() {
    const auto now = std::chrono::steady_clock::now();
    if (loaded_ && now - checkedAt_ < kRecheckInterval) return;
    checkedAt_ = now;
    auto times = folderTimes();
    if (loaded_ && times == times_) return;
    times_ = std::move(times);
    loaded_ = true;
    ++generation_;
    entries_.clear();
    byId_.clear();
    byLowerId_.clear();
    byLowerWMClass_.clear();
    for (const auto& folder : folders_) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (const auto end = std::filesystem::recursive_directory_iterator(); it != end; it.increment(ec)) {
            if (ec) break;
            const auto& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
            std::string id = std::filesystem::relative(path, folder, ec).replace_extension().string();
            if (ec) continue;
            for (char& c : id)
                if (c == '/') c = '-';
            if (byId_.contains(id)) continue; // an earlier folder has it
            if (auto entry = parse(path, id, languages_)) {
                const size_t index = entries_.size();
                byId_.emplace(id, index);
                byLowerId_.emplace(text::lowercased(id), index);
                if (entry->startupWMClass)
                    byLowerWMClass_.emplace(text::lowercased(*entry->startupWMClass), index);
                entries_.push_back(std::move(*entry));
            }
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::entry(std::string_view id) {
    if (id.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    refreshIfStale();
    if (auto it = byId_.find(std::string(id)); it != byId_.end()) return entries_[it->second];
    if (auto it = byLowerId_.find(text::lowercased(id)); it != byLowerId_.end()) return entries_[it->second];
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::entryForWindowClass(std::string_view windowClass) {
    if (windowClass.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    refreshIfStale();
    if (auto it = byLowerWMClass_.find(text::lowercased(windowClass)); it != byLowerWMClass_.end())
        return entries_[it->second];
    return std::nullopt;
}

std::vector<DesktopEntry> DesktopEntryIndex::entries() {
    std::lock_guard lock(mutex_);
    refreshIfStale();
    return entries_;
}

std::vector<DesktopEntry> DesktopEntryIndex::menuEntries() {
    std::lock_guard lock(mutex_);
    refreshIfStale();
    std::vector<DesktopEntry> shown;
    for (const auto& entry : entries_)
        if (entry.isShownInMenus(desktops_)) shown.push_back(entry);
    return shown;
}

std::vector<DesktopEntry> DesktopEntryIndex::entriesOpening(std::string_view mimeType) {
    std::lock_guard lock(mutex_);
    refreshIfStale();
    std::vector<DesktopEntry> found;
    for (const auto& entry : entries_)
        if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), mimeType) != entry.mimeTypes.end())
            found.push_back(entry);
    return found;
}

std::uint64_t DesktopEntryIndex::generation() {
    std::lock_guard lock(mutex_);
    refreshIfStale();
    return generation_;
}

} // namespace talvora
