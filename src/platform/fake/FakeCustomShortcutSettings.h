#pragma once

#include "platform/CustomShortcutSettings.h"

#include <map>

namespace talvora {

// The desktop's custom shortcuts in memory: the list and the entries at their paths.
class FakeCustomShortcutSettings : public CustomShortcutSettings {
public:
    bool installed = true;
    bool writable = true;
    std::vector<std::string> list;
    std::map<std::string, Shortcut> entries;
    int writes = 0;

    // An entry in the list, as the user made it in the desktop's settings.
    void add(const std::string& slot, const std::string& name, const std::string& command,
             const std::string& binding) {
        const std::string path =
            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/" + slot + "/";
        entries[path] = Shortcut{path, name, command, binding};
        list.push_back(path);
    }

    bool available() override { return installed; }
    std::vector<std::string> paths() override { return installed ? list : std::vector<std::string>{}; }
    bool setPaths(const std::vector<std::string>& paths) override {
        if (!installed || !writable) return false;
        list = paths;
        return true;
    }
    std::optional<Shortcut> read(const std::string& path) override {
        if (!installed) return std::nullopt;
        auto it = entries.find(path);
        // Like the settings service, a path never written reads as an empty entry.
        if (it == entries.end()) return Shortcut{path, "", "", ""};
        return it->second;
    }
    bool write(const Shortcut& shortcut) override {
        if (!installed || !writable) return false;
        ++writes;
        entries[shortcut.path] = shortcut;
        return true;
    }
};

} // namespace talvora
