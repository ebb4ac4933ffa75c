#include "platform/linux/DesktopRegistration.h"

#include "foundation/Files.h"
#include "foundation/Paths.h"
#include "platform/InstanceChannel.h"
#include "platform/linux/XdgAutostartLoginItems.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace talvora {

namespace {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Where `link` leads, fully resolved; nothing when it leads nowhere.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& link) {
    std::error_code ec;
    auto target = std::filesystem::canonical(link, ec);
    if (ec) return std::nullopt;
    return target;
}

// Points the link at `program`, replacing an earlier link at once (never a moment without one).
Status pointLink(const std::filesystem::path& link, const std::filesystem::path& program) {
    std::error_code ec;
    std::filesystem::create_directories(link.parent_path(), ec);
    if (ec) return fail("cannot create " + link.parent_path().string() + ": " + ec.message());
    const auto fresh =
        link.parent_path() / ("." + link.filename().string() + ".new-" + std::to_string(getpid()));
    std::filesystem::remove(fresh, ec);
    std::filesystem::create_symlink(program, fresh, ec);
    if (ec) return fail("cannot create the link " + link.string() + ": " + ec.message());
    std::filesystem::rename(fresh, link, ec);
    if (ec) {
        std::filesystem::remove(fresh, ec);
        return fail("cannot put the link " + link.string() + " in place");
    }
    return {};
}

} // namespace

DesktopRegistration::Places DesktopRegistration::Places::standard() {
    return {paths::dataHome(), paths::homeDirectory() / ".local" / "bin"};
}

std::string DesktopRegistration::commandName(const std::string& name) {
    std::string command;
    for (unsigned char c : name) {
        if (std::isalnum(c))
            command += static_cast<char>(std::tolower(c));
        else if (!command.empty() && command.back() != '-')
            command += '-';
    }
    while (!command.empty() && command.back() == '-') command.pop_back();
    return command.empty() ? std::string("talvora") : command;
}

std::optional<std::filesystem::path>
DesktopRegistration::commandLeadingTo(const std::filesystem::path& program, const std::string& name,
                                      const Places& places) {
    const auto link = places.commandFolder / commandName(name);
    const auto target = resolved(link);
    const auto self = resolved(program);
    if (!target || !self || *target != *self) return std::nullopt;
    return link;
}

std::filesystem::path DesktopRegistration::lastingCommand(const std::filesystem::path& program,
                                                          const std::string& name, const Places& places) {
    return commandLeadingTo(program, name, places).value_or(program);
}

std::string DesktopRegistration::entryText(const Application& application,
                                           const std::filesystem::path& command) {
    const std::string exec = XdgAutostartLoginItems::execValue(command);
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + XdgAutostartLoginItems::stringValue(application.name) + "\n";
    text += "Comment=Dictation: speak, and the text appears where you type\n";
    text += "Exec=" + exec + "\n";
    text += "Icon=" + XdgAutostartLoginItems::stringValue(application.id) + "\n";
    text += "Terminal=false\nCategories=Utility;Accessibility;\nStartupNotify=true\n";
    text += "Actions=toggle-dictation;\n\n";
    text += "[Desktop Action toggle-dictation]\nName=Start or Stop Dictating\n";
    text += "Exec=" + exec + " " + std::string(kToggleDictationOption) + "\n";
    return text;
}

std::string DesktopRegistration::iconSvg(const IconShape& mark) {
    constexpr double kSize = 128, kTile = 120, kInset = (kSize - kTile) / 2;
    const double grid = std::max({mark.width, mark.height, 1.0});
    const double scale = kTile * 0.55 / grid;
    const double left = (kSize - mark.width * scale) / 2, top = (kSize - mark.height * scale) / 2;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
                      "viewBox=\"0 0 128 128\">\n"
                      "  <defs><linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                      "<stop offset=\"0\" stop-color=\"#3395ff\"/><stop offset=\"1\" stop-color=\"#006ade\"/>"
                      "</linearGradient></defs>\n";
    svg += "  <rect x=\"" + number(kInset) + "\" y=\"" + number(kInset) + "\" width=\"" + number(kTile) +
           "\" height=\"" + number(kTile) + "\" rx=\"" + number(kTile * 0.225) + "\" fill=\"url(#tile)\"/>\n";
    svg += "  <g fill=\"#ffffff\">\n";
    // The mark is drawn with y growing upwards.
    for (const auto& r : mark.rects)
        svg += "    <rect x=\"" + number(left + r.x * scale) + "\" y=\"" +
               number(top + (mark.height - r.y - r.height) * scale) + "\" width=\"" +
               number(r.width * scale) + "\" height=\"" + number(r.height * scale) + "\" rx=\"" +
               number(r.radius * scale) + "\"/>\n";
    svg += "  </g>\n</svg>\n";
    return svg;
}

Result<DesktopRegistration::Registered, std::string>
DesktopRegistration::install(const Application& application, const Places& places) {
    Registered registered;
    registered.entry = places.dataHome / "applications" / (application.id + ".desktop");
    registered.icon = places.dataHome / "icons" / "hicolor" / "scalable" / "apps" / (application.id + ".svg");

    const auto link = places.commandFolder / commandName(application.name);
    std::error_code ec;
    const bool linkPlaceTaken = std::filesystem::exists(std::filesystem::symlink_status(link, ec)) &&
                                !std::filesystem::is_symlink(link, ec);
    if (linkPlaceTaken) {
        registered.command = application.program;
        registered.note = link.string() + " is a file of your own, so it was left alone: the entry runs " +
                          application.program.string() + " itself";
    } else if (auto pointed = pointLink(link, application.program); !pointed) {
        registered.command = application.program;
        registered.note = pointed.error();
    } else {
        registered.command = link;
    }

    for (const auto* folder : {&registered.entry, &registered.icon}) {
        std::filesystem::create_directories(folder->parent_path(), ec);
        if (ec) return fail("cannot create " + folder->parent_path().string() + ": " + ec.message());
    }
    if (auto written = files::writeAtomically(registered.icon, iconSvg(application.icon), 0644); !written)
        return fail(written.error());
    if (auto written =
            files::writeAtomically(registered.entry, entryText(application, registered.command), 0644);
        !written)
        return fail(written.error());
    return registered;
}

} // namespace talvora
