#include "platform/linux/GioCustomShortcutSettings.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <memory>

namespace talvora {

namespace {

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;

SchemaPtr lookup(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    return SchemaPtr(g_settings_schema_source_lookup(source, id, TRUE));
}

// The list's settings, or the entry's at `path` (which must end in a slash); null without the schema.
SettingsPtr open(GSettingsBackend* backend, const char* id, const std::string& path = {}) {
    SchemaPtr schema = lookup(id);
    if (!schema) return nullptr;
    if (!path.empty() && (path.front() != '/' || path.back() != '/' || path.find("//") != std::string::npos))
        return nullptr;
    return SettingsPtr(g_settings_new_full(schema.get(), backend, path.empty() ? nullptr : path.c_str()));
}

std::string stringOf(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

} // namespace

GioCustomShortcutSettings::GioCustomShortcutSettings(const std::string& keyfile) {
    if (!keyfile.empty()) backend_ = g_keyfile_settings_backend_new(keyfile.c_str(), "/", nullptr);
}

GioCustomShortcutSettings::~GioCustomShortcutSettings() {
    if (backend_) g_object_unref(backend_);
}

bool GioCustomShortcutSettings::available() {
    SchemaPtr list = lookup(kListSchema);
    SchemaPtr entry = lookup(kEntrySchema);
    return list && entry && g_settings_schema_has_key(list.get(), kListKey) &&
           g_settings_schema_has_key(entry.get(), "command") &&
           g_settings_schema_has_key(entry.get(), "binding") &&
           g_settings_schema_has_key(entry.get(), "name");
}

std::vector<std::string> GioCustomShortcutSettings::paths() {
    std::vector<std::string> out;
    if (!available()) return out;
    SettingsPtr settings = open(backend_, kListSchema);
    if (!settings) return out;
    gchar** values = g_settings_get_strv(settings.get(), kListKey);
    for (gchar** value = values; value && *value; ++value) out.emplace_back(*value);
    g_strfreev(values);
    return out;
}

bool GioCustomShortcutSettings::setPaths(const std::vector<std::string>& paths) {
    if (!available()) return false;
    SettingsPtr settings = open(backend_, kListSchema);
    if (!settings) return false;
    std::vector<const gchar*> values;
    for (const auto& path : paths) values.push_back(path.c_str());
    values.push_back(nullptr);
    const bool written = g_settings_set_strv(settings.get(), kListKey, values.data());
    g_settings_sync();
    return written;
}

std::optional<CustomShortcutSettings::Shortcut> GioCustomShortcutSettings::read(const std::string& path) {
    if (!available()) return std::nullopt;
    SettingsPtr settings = open(backend_, kEntrySchema, path);
    if (!settings) return std::nullopt;
    return Shortcut{path, stringOf(settings.get(), "name"), stringOf(settings.get(), "command"),
                    stringOf(settings.get(), "binding")};
}

bool GioCustomShortcutSettings::write(const Shortcut& shortcut) {
    if (!available()) return false;
    SettingsPtr settings = open(backend_, kEntrySchema, shortcut.path);
    if (!settings) return false;
    const bool written = g_settings_set_string(settings.get(), "name", shortcut.name.c_str()) &&
                         g_settings_set_string(settings.get(), "command", shortcut.command.c_str()) &&
                         g_settings_set_string(settings.get(), "binding", shortcut.binding.c_str());
    g_settings_sync();
    return written;
}

} // namespace talvora
