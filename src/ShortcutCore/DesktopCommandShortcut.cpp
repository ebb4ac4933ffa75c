#include "ShortcutCore/DesktopCommandShortcut.h"

#include "platform/InstanceChannel.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace talvora {

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string capitalised(std::string_view key) {
    std::string out(key);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

} // namespace

DesktopCommandShortcut::DesktopCommandShortcut(Services services, std::filesystem::path program,
                                               std::string name)
    : services_(services), command_(commandFor(program)), name_(std::move(name)) {}

std::string DesktopCommandShortcut::commandFor(const std::filesystem::path& program) {
    const std::string path = program.string();
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("/._-+").find(c) != std::string_view::npos;
    });
    std::string quoted;
    if (plain) {
        quoted = path;
    } else {
        // Single quotes keep everything literal; a quote itself closes, escapes and reopens.
        quoted = "'";
        for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
    }
    return quoted + " " + std::string(kToggleDictationOption);
}

std::string DesktopCommandShortcut::describeBinding(std::string_view accelerator) {
    std::string out;
    while (!accelerator.empty() && accelerator.front() == '<') {
        const size_t close = accelerator.find('>');
        if (close == std::string_view::npos) break;
        const std::string_view modifier = accelerator.substr(1, close - 1);
        std::string shown;
        if (modifier == "Control" || modifier == "Ctrl" || modifier == "Primary")
            shown = "Ctrl";
        else
            shown = std::string(modifier);
        out += shown + "+";
        accelerator.remove_prefix(close + 1);
    }
    if (accelerator.empty()) return out.empty() ? std::string() : out.substr(0, out.size() - 1);
    return out + capitalised(accelerator);
}

std::optional<DesktopCommandShortcut::Shortcut>
DesktopCommandShortcut::findOurs(CustomShortcutSettings& settings, const std::string& command,
                                 const std::string& name) {
    const std::string option = " " + std::string(kToggleDictationOption);
    for (const auto& path : settings.paths()) {
        auto entry = settings.read(path);
        if (!entry) continue;
        if (entry->command == command || (entry->name == name && endsWith(entry->command, option)))
            return entry;
    }
    return std::nullopt;
}

Result<DesktopCommandShortcut::Shortcut, std::string>
DesktopCommandShortcut::install(CustomShortcutSettings& settings, const std::string& command,
                                const std::string& name, const std::string& binding) {
    if (auto ours = findOurs(settings, command, name)) {
        if (ours->command == command) return *ours;
        ours->command = command;
        if (!settings.write(*ours)) return fail(std::string("the desktop's settings could not be written"));
        return *ours;
    }
    std::vector<std::string> paths = settings.paths();
    std::set<std::string> taken(paths.begin(), paths.end());
    bool keyTaken = false;
    for (const auto& path : paths)
        if (auto entry = settings.read(path); entry && !binding.empty() && entry->binding == binding)
            keyTaken = true;
    std::string path;
    for (int n = 0;; ++n) {
        path = std::string(kPathPrefix) + "custom" + std::to_string(n) + "/";
        if (!taken.count(path)) break;
    }
    Shortcut ours{path, name, command, keyTaken ? std::string() : binding};
    // The entry first, then its place in the list: the desktop reads the entry when the list names it.
    if (!settings.write(ours)) return fail(std::string("the desktop's settings could not be written"));
    paths.push_back(path);
    if (!settings.setPaths(paths))
        return fail(std::string("the desktop's list of shortcuts could not be written"));
    return ours;
}

void DesktopCommandShortcut::refresh() {
    run([&settings = services_.settings, command = command_, name = name_] {
        Outcome outcome;
        outcome.available = settings.available();
        if (outcome.available) outcome.ours = findOurs(settings, command, name);
        // Ours, running the program from where it was before: it runs this one again, on the same key.
        if (outcome.ours && outcome.ours->command != command) {
            Shortcut moved = *outcome.ours;
            moved.command = command;
            if (settings.write(moved)) outcome.ours = moved;
        }
        return outcome;
    });
}

void DesktopCommandShortcut::add() {
    run([&settings = services_.settings, command = command_, name = name_] {
        Outcome outcome;
        outcome.available = settings.available();
        if (!outcome.available) {
            outcome.problem = "the desktop's keyboard settings are not installed";
            return outcome;
        }
        auto installed = install(settings, command, name, kDefaultBinding);
        if (installed)
            outcome.ours = installed.value();
        else
            outcome.problem = installed.error();
        return outcome;
    });
}

void DesktopCommandShortcut::run(std::function<Outcome()> work) {
    auto done = lifetime_.guard([this](Outcome outcome) { show(outcome); });
    if (!services_.queue) {
        done(work());
        return;
    }
    services_.queue->runThenPost(services_.main, std::move(work), std::move(done));
}

void DesktopCommandShortcut::show(const Outcome& outcome) {
    DesktopShortcutsState state = services_.status.state();
    if (!outcome.available) {
        state.commandShortcut.reset();
    } else {
        DesktopShortcutsState::CommandShortcut shortcut;
        shortcut.installed = outcome.ours.has_value();
        if (outcome.ours) shortcut.triggerDescription = describeBinding(outcome.ours->binding);
        shortcut.problem = outcome.problem;
        if (!outcome.problem.empty())
            log_.error("could not add the dictation shortcut to the desktop's keyboard settings: %s",
                       outcome.problem.c_str());
        else if (outcome.ours)
            log_.info("the desktop's keyboard settings run the dictation toggle on %s",
                      shortcut.triggerDescription.empty() ? "no key yet"
                                                          : shortcut.triggerDescription.c_str());
        state.commandShortcut = shortcut;
    }
    services_.status.update(std::move(state));
}

} // namespace talvora
