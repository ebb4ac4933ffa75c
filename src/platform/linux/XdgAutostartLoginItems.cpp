#include "platform/linux/XdgAutostartLoginItems.h"

#include "foundation/Files.h"
#include "foundation/Paths.h"

#include <sstream>
#include <system_error>

namespace talvora {

namespace {

// The value encoding of desktop entries: backslashes and control characters as escapes, so a value
// always stays on its one line and reads back as written.
std::string escapeValue(const std::string& text) {
    std::string value;
    for (char c : text) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\r': value += "\\r"; break;
        case '\t': value += "\\t"; break;
        default: value += c; break;
        }
    }
    return value;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::string applicationId, std::string displayName,
                                               std::filesystem::path executable,
                                               std::filesystem::path autostartDirectory)
    : displayName_(std::move(displayName)), executable_(std::move(executable)) {
    if (autostartDirectory.empty()) autostartDirectory = paths::configHome() / "autostart";
    entry_ = autostartDirectory / (applicationId + ".desktop");
}

std::string XdgAutostartLoginItems::execValue(const std::filesystem::path& executable) {
    // Inside a quoted argument '"', '`', '$' and '\' are escaped with a backslash; then the whole
    // argument gets the value encoding of the file (every backslash doubled again), and a literal '%'
    // is written "%%" so it is not taken for a field code.
    std::string quoted = "\"";
    for (char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : escapeValue(quoted)) {
        value += c;
        if (c == '%') value += '%';
    }
    return value;
}

std::string XdgAutostartLoginItems::stringValue(const std::string& text) { return escapeValue(text); }

LoginItemStatus XdgAutostartLoginItems::status() {
    auto contents = files::read(entry_, 1 << 20);
    if (!contents) return LoginItemStatus::NotRegistered;
    std::istringstream in(*contents);
    std::string text;
    bool inEntry = false;
    while (std::getline(in, text)) {
        const std::string line = trimmed(text);
        if (!line.empty() && line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inEntry || equals == std::string::npos || line.front() == '#') continue;
        // Spaces around '=' are allowed.
        const std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return LoginItemStatus::NotRegistered;
    }
    return LoginItemStatus::Enabled;
}

Status XdgAutostartLoginItems::registerMainApp() {
    std::error_code ec;
    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return fail("cannot create " + entry_.parent_path().string() + ": " + ec.message());
    std::string name = displayName_;
    for (char& c : name)
        if (c == '\n' || c == '\r') c = ' ';
    std::string contents = "[Desktop Entry]\nType=Application\n";
    contents += "Name=" + escapeValue(name) + "\n";
    contents += "Exec=" + execValue(executable_) + " " + kLoginItemArgument + "\n";
    contents += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return files::writeAtomically(entry_, contents, 0644);
}

Status XdgAutostartLoginItems::unregisterMainApp() {
    std::error_code ec;
    if (!std::filesystem::remove(entry_, ec) && ec)
        return fail("cannot remove " + entry_.string() + ": " + ec.message());
    return {};
}

} // namespace talvora
