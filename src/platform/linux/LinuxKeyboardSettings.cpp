#include "platform/linux/LinuxKeyboardSettings.h"

#include "foundation/Log.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace talvora {

namespace {

struct DesktopSettings {
    const char* desktop; // as XDG_CURRENT_DESKTOP names it, compared ignoring case
    LinuxKeyboardSettings::Command command;
};

const std::vector<DesktopSettings>& desktopSettings() {
    static const std::vector<DesktopSettings> table{
        {"GNOME", {"gnome-control-center", {"keyboard"}}},
        {"Unity", {"gnome-control-center", {"keyboard"}}},
        {"Budgie", {"budgie-control-center", {"keyboard"}}},
        {"KDE", {"systemsettings", {"kcm_keyboard"}}},
        {"KDE", {"systemsettings5", {"kcm_keyboard"}}},
        {"X-Cinnamon", {"cinnamon-settings", {"keyboard"}}},
        {"Cinnamon", {"cinnamon-settings", {"keyboard"}}},
        {"XFCE", {"xfce4-keyboard-settings", {}}},
        {"MATE", {"mate-keyboard-properties", {}}},
        {"LXQt", {"lxqt-config-input", {}}},
    };
    return table;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const Logger log_{"Settings"};

} // namespace

std::optional<LinuxKeyboardSettings::Command>
LinuxKeyboardSettings::commandFor(std::string_view currentDesktop,
                                  const std::function<bool(const std::string&)>& isInstalled) {
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        std::size_t end = currentDesktop.find(':', start);
        if (end == std::string_view::npos) end = currentDesktop.size();
        const std::string_view name = currentDesktop.substr(start, end - start);
        for (const auto& entry : desktopSettings())
            if (!name.empty() && equalIgnoringCase(name, entry.desktop) && isInstalled(entry.command.program))
                return entry.command;
        start = end + 1;
    }
    return std::nullopt;
}

bool LinuxKeyboardSettings::open() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    auto command = commandFor(desktop ? desktop : "", [](const std::string& program) {
        return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
    });
    if (!command) {
        log_.info("no keyboard settings known for the desktop \"%s\"", desktop ? desktop : "");
        return false;
    }
    QStringList arguments;
    for (const auto& argument : command->arguments) arguments << QString::fromStdString(argument);
    const bool started = QProcess::startDetached(QString::fromStdString(command->program), arguments);
    if (!started) log_.error("could not start %s", command->program.c_str());
    return started;
}

} // namespace talvora
