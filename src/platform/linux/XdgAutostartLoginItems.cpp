#include "platform/linux/XdgAutostartLoginItems.h"

#include "foundation/Files.h"
#include "foundation/Paths.h"

#include <sstream>
#include <system_error>

namespace talvora {

XdgAutostartLoginItems::XdgAutostartLoginItems(std::string applicationId, std::string displayName,
                                               std::filesystem::path executable,
                                               std::filesystem::path autostartDirectory)
    : displayName_(std::move(displayName)), executable_(std::move(executable)) {
    if (autostartDirectory.empty()) autostartDirectory = paths::configHome() / "autostart";
    entry_ = autostartDirectory / (applicationId + ".desktop");
}

std::string XdgAutostartLoginItems::execValue(const std::filesystem::path& executable) {
    // Inside a quoted argument '"', '`', '$' and '\' are escaped with a backslash; then every
    // backslash of the resulting string is doubled again for the value encoding of the file.
    std::string quoted = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else if (c == '\n') value += "\\n";
        else value += c;
    }
    return value;
}

LoginItemStatus XdgAutostartLoginItems::status() {
    auto text = files::read(entry_, 1 << 20);
    if (!text) return LoginItemStatus::NotRegistered;
    std::istringstream in(*text);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return LoginItemStatus::NotRegistered;
    }
    return LoginItemStatus::Enabled;
}

Status XdgAutostartLoginItems::registerMainApp() {
    std::error_code ec;
    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return fail("cannot create " + entry_.parent_path().string() + ": " + ec.message());
    std::string name;
    for (char c : displayName_) name += (c == '\n' || c == '\r') ? ' ' : c;
    std::string contents = "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=" + name + "\n"
                           "Exec=" + execValue(executable_) + "\n"
                           "Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n";
    return files::writeAtomically(entry_, contents, 0644);
}

Status XdgAutostartLoginItems::unregisterMainApp() {
    std::error_code ec;
    if (!std::filesystem::remove(entry_, ec) && ec) return fail("cannot remove " + entry_.string() + ": " + ec.message());
    return {};
}

} // namespace talvora
