// GNOME's custom keyboard shortcuts written through GSettings into a settings file of the test's own, and
// read back by the desktop's own command-line tool from the same file.
#include "platform/linux/GioCustomShortcutSettings.h"

#include "ShortcutCore/DesktopCommandShortcut.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>

#include <gio/gio.h>

#include <array>
#include <cstdio>
#include <memory>

namespace talvora {
namespace {

using ::testing::HasSubstr;

bool schemasInstalled() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, GioCustomShortcutSettings::kEntrySchema, TRUE);
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

class GioCustomShortcutSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!schemasInstalled())
            GTEST_SKIP() << "GNOME's media-keys settings schemas are not installed (test.sh installs "
                            "gnome-settings-daemon)";
        if (system("command -v gsettings >/dev/null 2>&1") != 0) GTEST_SKIP() << "gsettings is not installed";
        std::filesystem::create_directories(dir_ / "glib-2.0/settings");
    }
    std::filesystem::path keyfile() const { return dir_ / "glib-2.0/settings/keyfile"; }
    // The desktop's tool on the same file: its output, trimmed.
    std::string gsettings(const std::string& arguments) {
        const std::string command = "GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME='" + dir_.path().string() +
                                    "' gsettings " + arguments + " 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        std::array<char, 512> buffer{};
        while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
    std::string entry(const std::string& path, const char* key) {
        return gsettings(std::string("get ") + GioCustomShortcutSettings::kEntrySchema + ":" + path + " " +
                         key);
    }

    testing::TempDir dir_;
};

TEST_F(GioCustomShortcutSettingsTest, OursIsAddedBesideTheUsersOwnWhichStayAsTheyWere) {
    const std::string prefix = DesktopCommandShortcut::kPathPrefix;
    // The user's own shortcut, made with the desktop's tool.
    gsettings("set " + std::string(GioCustomShortcutSettings::kEntrySchema) + ":" + prefix +
              "custom0/ name 'Terminal'");
    gsettings("set " + std::string(GioCustomShortcutSettings::kEntrySchema) + ":" + prefix +
              "custom0/ command 'gnome-terminal'");
    gsettings("set " + std::string(GioCustomShortcutSettings::kEntrySchema) + ":" + prefix +
              "custom0/ binding '<Super>t'");
    gsettings("set " + std::string(GioCustomShortcutSettings::kListSchema) + " custom-keybindings \"['" +
              prefix + "custom0/']\"");

    GioCustomShortcutSettings settings(keyfile().string());
    ASSERT_TRUE(settings.available());
    ASSERT_EQ(settings.paths(), std::vector<std::string>{prefix + "custom0/"});
    const auto command = DesktopCommandShortcut::commandFor("/opt/Talvora Dev/talvora");
    auto installed =
        DesktopCommandShortcut::install(settings, command, "Talvora Dev dictation", "<Control><Alt>space");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed.value().path, prefix + "custom1/");

    // What the desktop reads: both in the list, ours complete, the user's untouched.
    EXPECT_EQ(gsettings(std::string("get ") + GioCustomShortcutSettings::kListSchema + " custom-keybindings"),
              "['" + prefix + "custom0/', '" + prefix + "custom1/']");
    EXPECT_EQ(entry(prefix + "custom1/", "command"), "\"'/opt/Talvora Dev/talvora' --toggle-dictation\"");
    EXPECT_EQ(entry(prefix + "custom1/", "binding"), "'<Control><Alt>space'");
    EXPECT_EQ(entry(prefix + "custom1/", "name"), "'Talvora Dev dictation'");
    EXPECT_EQ(entry(prefix + "custom0/", "command"), "'gnome-terminal'");
    EXPECT_EQ(entry(prefix + "custom0/", "binding"), "'<Super>t'");

    // Found again by a fresh reader, as at the next start.
    GioCustomShortcutSettings again(keyfile().string());
    auto ours = DesktopCommandShortcut::findOurs(again, command, "Talvora Dev dictation");
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->binding, "<Control><Alt>space");
}

TEST_F(GioCustomShortcutSettingsTest, AMalformedPathReadsAsNothingAndWritesNothing) {
    GioCustomShortcutSettings settings(keyfile().string());
    EXPECT_FALSE(settings.read("no-slashes"));
    EXPECT_FALSE(settings.write({"/a//b/", "x", "y", "z"}));
}

} // namespace
} // namespace talvora
