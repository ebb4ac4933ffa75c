#pragma once

#include "platform/CustomShortcutSettings.h"

#include <string>

typedef struct _GSettingsBackend GSettingsBackend;

namespace talvora {

// GNOME's custom keyboard shortcuts through GSettings (the settings daemon's media-keys schemas), with
// whichever settings back end the session uses (dconf on a desktop; GSETTINGS_BACKEND chooses another).
// Each call opens what it needs and writes through before returning: use it off the main thread.
class GioCustomShortcutSettings : public CustomShortcutSettings {
public:
    static constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* kListKey = "custom-keybindings";
    static constexpr const char* kEntrySchema =
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

    // `keyfile`: a settings file of its own instead of the session's settings (the tests').
    explicit GioCustomShortcutSettings(const std::string& keyfile = {});
    ~GioCustomShortcutSettings() override;
    GioCustomShortcutSettings(const GioCustomShortcutSettings&) = delete;
    GioCustomShortcutSettings& operator=(const GioCustomShortcutSettings&) = delete;

    bool available() override;
    std::vector<std::string> paths() override;
    bool setPaths(const std::vector<std::string>& paths) override;
    std::optional<Shortcut> read(const std::string& path) override;
    bool write(const Shortcut& shortcut) override;

private:
    GSettingsBackend* backend_ = nullptr;
};

} // namespace talvora
