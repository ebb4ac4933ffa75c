#include "app/StatusMenuModel.h"

#include "foundation/Text.h"
#include "postprocessing/VocabularyText.h"
#include "ui/dashboard/MenuBarStatus.h"

#include <algorithm>
#include <cmath>

namespace talvora {

StatusMenuRow StatusMenuRow::text(std::string title) {
    StatusMenuRow row;
    row.kind = Kind::Text;
    row.title = std::move(title);
    return row;
}

StatusMenuRow StatusMenuRow::item(std::string title, StatusMenuCommand command, bool enabled) {
    StatusMenuRow row;
    row.kind = Kind::Command;
    row.title = std::move(title);
    row.command = std::move(command);
    row.enabled = enabled;
    return row;
}

StatusMenuRow StatusMenuRow::separator() {
    StatusMenuRow row;
    row.kind = Kind::Separator;
    return row;
}

StatusMenuRow StatusMenuRow::menu(std::string title, std::vector<StatusMenuRow> rows) {
    StatusMenuRow row;
    row.kind = Kind::Submenu;
    row.title = std::move(title);
    row.enabled = true;
    row.submenu = std::move(rows);
    return row;
}

namespace status_menu {

namespace {

using Command = StatusMenuCommand;
using Row = StatusMenuRow;

constexpr const char* kTick = "\u2713 ";
constexpr const char* kNoTick = "  ";

Command command(Command::Kind kind, std::string text = {}) {
    Command c;
    c.kind = kind;
    c.text = std::move(text);
    return c;
}

Command setShortcut(ShortcutRole role, ShortcutBinding binding) {
    Command c;
    c.kind = Command::Kind::SetShortcut;
    c.role = role;
    c.binding = std::move(binding);
    return c;
}

std::string marked(bool on, const std::string& title) { return (on ? kTick : kNoTick) + title; }

// The first `count` user-perceived characters; the whole text when it has no more.
std::string leadingCharacters(std::string_view text, size_t count, bool& cut) {
    const auto characters = vocabulary::characters(text);
    cut = characters.size() > count;
    if (!cut) return std::string(text);
    std::string out;
    for (size_t i = 0; i < count; ++i) out += characters[i];
    return out;
}

// Every line break (LF, CR, CR LF, the Unicode separators) as one space.
std::string onOneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = text::decodeUtf8(text, pos);
        if (c == U'\r' && pos < text.size() && text[pos] == '\n') ++pos;
        if (text::isNewline(c))
            out += ' ';
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

struct RoleBindings {
    const ShortcutBinding& binding;
    const std::optional<ShortcutBinding>& saved;
    std::vector<const ShortcutBinding*> taken; // a preset equal to one of these is not offered
};

RoleBindings bindingsFor(const StatusMenuState& s, ShortcutRole role) {
    switch (role) {
    case ShortcutRole::Toggle: return {s.toggleShortcut, s.savedToggleCustomShortcut, {&s.holdShortcut}};
    case ShortcutRole::CopyAgain:
        return {s.copyAgainShortcut, s.savedCopyAgainCustomShortcut, {&s.holdShortcut, &s.toggleShortcut}};
    case ShortcutRole::Hold:
    case ShortcutRole::Cancel: break;
    }
    return {s.holdShortcut, s.savedHoldCustomShortcut, {&s.toggleShortcut}};
}

} // namespace

std::string transcriptText(const PipelineHistoryItem& item) {
    const std::string_view cleaned = text::trimmed(item.postProcessedTranscript);
    if (!cleaned.empty()) return std::string(cleaned);
    return std::string(text::trimmed(item.rawTranscript));
}

std::vector<PipelineHistoryItem> recentHistoryItems(const std::vector<PipelineHistoryItem>& history) {
    std::vector<PipelineHistoryItem> recent;
    for (const auto& item : history) {
        if (recent.size() == kRecentHistoryCount) break;
        if (!transcriptText(item).empty()) recent.push_back(item);
    }
    return recent;
}

std::string historyTitle(const PipelineHistoryItem& item) {
    const std::string line(text::trimmed(onOneLine(transcriptText(item))));
    if (line.empty()) return "(no transcript)";
    bool cut = false;
    std::string title = leadingCharacters(line, kHistoryTitleCharacters, cut);
    return cut ? title + "..." : title;
}

std::string historyCopyText(const PipelineHistoryItem& item) {
    if (!text::trimmed(item.postProcessedTranscript).empty()) return item.postProcessedTranscript;
    return item.rawTranscript;
}

std::string statusLine(const StatusMenuState& s) {
    if (s.isMeetingRecording) return "Recording meeting  " + MenuBarStatus::elapsedText(s.meetingElapsed);
    if (s.isRecording) return "Recording...";
    if (s.isProcessingMeeting) return "Transcribing meeting\u2026";
    if (s.isTranscribing) return s.debugStatusMessage;
    return s.shortcutStatusText;
}

std::string meetingCommandTitle(const StatusMenuState& s) {
    if (s.isProcessingMeeting) return "Transcribing Meeting\u2026";
    if (s.isMeetingRecording) return "Finish Meeting Recording";
    return "Start Meeting Recording";
}

bool meetingCommandEnabled(const StatusMenuState& s) {
    if (s.isProcessingMeeting) return false;
    if (s.isMeetingRecording) return true; // a running meeting can always be finished
    return !s.isRecording && !s.isTranscribing;
}

std::string pasteAgainTitle(const StatusMenuState& s) {
    if (s.desktopShortcuts && s.desktopShortcuts->namesKeys()) {
        const auto key = s.desktopShortcuts->triggerFor(desktopShortcutId(ShortcutRole::CopyAgain));
        return key && !key->empty() ? "Paste Again  (" + *key + ")" : "Paste Again";
    }
    if (!s.copyAgainShortcut.isEnabled()) return "Paste Again";
    return "Paste Again  (" + s.copyAgainShortcut.displayName() + ")";
}

std::string transcriptPreview(const std::string& transcript) {
    bool cut = false;
    std::string shown = leadingCharacters(transcript, kPreviewCharacters, cut);
    return "\u201c" + shown + (cut ? "\u2026" : "") + "\u201d";
}

std::vector<std::string> wrappedLines(const std::string& text, size_t width, size_t maxLines) {
    std::vector<std::string> lines;
    const std::string oneLine = onOneLine(text); // the characters below are views into it
    const auto characters = vocabulary::characters(oneLine);
    size_t start = 0;
    while (start < characters.size() && lines.size() < maxLines) {
        size_t end = std::min(start + width, characters.size());
        if (end < characters.size() && characters[end] != " ") {
            // Break after the last space inside the row, when there is one.
            size_t space = end;
            while (space > start && characters[space - 1] != " ") --space;
            if (space > start) end = space;
        }
        std::string line;
        for (size_t i = start; i < end; ++i) line += characters[i];
        lines.emplace_back(text::trimmed(line));
        start = end;
        while (start < characters.size() && characters[start] == " ") ++start;
    }
    if (lines.empty()) lines.emplace_back();
    if (start < characters.size()) lines.back() += "\u2026";
    return lines;
}

std::string shortcutSubmenuTitle(ShortcutRole role) {
    switch (role) {
    case ShortcutRole::Hold: return "Hold Shortcut";
    case ShortcutRole::Toggle: return "Toggle Shortcut";
    case ShortcutRole::CopyAgain: return "Paste Again Shortcut";
    case ShortcutRole::Cancel: return "Cancel Shortcut";
    }
    return {};
}

std::string presetTitle(ShortcutPreset preset) {
    // The keys as this keyboard labels them, as in the shortcut settings.
    switch (preset) {
    case ShortcutPreset::FnKey: return "Fn";
    case ShortcutPreset::RightOption: return "Right Alt";
    case ShortcutPreset::F5: return "F5";
    }
    return {};
}

std::vector<StatusMenuRow> shortcutSubmenu(const StatusMenuState& s, ShortcutRole role) {
    const RoleBindings b = bindingsFor(s, role);
    std::vector<Row> rows;
    if (s.desktopShortcuts && s.desktopShortcuts->namesKeys()) {
        // The desktop's keys: changed in its settings, not chosen here.
        const auto key = s.desktopShortcuts->triggerFor(desktopShortcutId(role));
        rows.push_back(Row::text(key && !key->empty() ? "Your desktop: " + *key
                                                      : std::string("Your desktop assigned no key")));
        rows.push_back(Row::separator());
        rows.push_back(Row::item("Customize\u2026", command(Command::Kind::CustomizeShortcuts)));
        return rows;
    }
    rows.push_back(Row::item(marked(!b.binding.isEnabled(), "Disabled"),
                             setShortcut(role, ShortcutBinding::disabled())));
    for (ShortcutPreset preset : kShortcutPresets) {
        const ShortcutBinding binding = ShortcutBinding::forPreset(preset);
        bool taken = false;
        for (const ShortcutBinding* other : b.taken) taken = taken || *other == binding;
        rows.push_back(Row::item(marked(binding == b.binding, presetTitle(preset)), setShortcut(role, binding),
                                 !taken));
    }
    if (b.saved) {
        rows.push_back(Row::separator());
        rows.push_back(Row::item(marked(*b.saved == b.binding, "Custom: " + b.saved->displayName()),
                                 setShortcut(role, *b.saved)));
    }
    rows.push_back(Row::separator());
    rows.push_back(Row::item("Customize\u2026", command(Command::Kind::CustomizeShortcuts)));
    return rows;
}

std::vector<StatusMenuRow> microphoneSubmenu(const StatusMenuState& s) {
    std::vector<Row> rows;
    const bool systemDefault = s.selectedMicrophoneID.empty() || s.selectedMicrophoneID == "default";
    rows.push_back(Row::item(marked(systemDefault, "System Default"),
                             command(Command::Kind::SelectMicrophone, "default")));
    for (const auto& device : s.availableMicrophones)
        rows.push_back(Row::item(marked(s.selectedMicrophoneID == device.uid, device.name),
                                 command(Command::Kind::SelectMicrophone, device.uid)));
    return rows;
}

std::vector<StatusMenuRow> historySubmenu(const StatusMenuState& s) {
    std::vector<Row> rows;
    const auto recent = recentHistoryItems(s.pipelineHistory);
    if (recent.empty()) {
        rows.push_back(Row::text("No transcripts yet"));
    } else {
        for (const auto& item : recent)
            rows.push_back(Row::item(historyTitle(item), command(Command::Kind::CopyText, historyCopyText(item)),
                                     !transcriptText(item).empty()));
        rows.push_back(Row::separator());
    }
    rows.push_back(Row::item("Open Run Log", command(Command::Kind::OpenRunLog)));
    return rows;
}

std::vector<StatusMenuRow> updateRows(const StatusMenuState& s) {
    std::vector<StatusMenuRow> rows;
    rows.push_back(Row::item(s.isCheckingForUpdates ? "Checking for Updates..." : "Check for Updates",
                             command(Command::Kind::CheckForUpdates), !s.isCheckingForUpdates));
    if (!s.updateAvailable) return rows;
    rows.push_back(Row::separator());
    switch (s.updateStatus.phase) {
    case UpdateStatus::Phase::downloading: {
        // Truncated, so 100% shows only once everything has arrived; no value yet reads 0.
        const double progress = s.downloadProgress && std::isfinite(*s.downloadProgress) ? *s.downloadProgress : 0;
        const auto percent = static_cast<long long>(std::clamp(progress, 0.0, 1.0) * 100.0);
        rows.push_back(Row::text("Downloading update... " + std::to_string(percent) + "%"));
        break;
    }
    case UpdateStatus::Phase::installing:
    case UpdateStatus::Phase::readyToRelaunch: rows.push_back(Row::text("Installing update...")); break;
    case UpdateStatus::Phase::idle:
    case UpdateStatus::Phase::error:
        rows.push_back(Row::item("Update available", command(Command::Kind::ShowUpdateAlert)));
        break;
    }
    return rows;
}

std::vector<StatusMenuRow> rows(const StatusMenuState& s) {
    std::vector<Row> rows;
    rows.push_back(Row::text(s.displayName + " v" + s.appVersion));
    rows.push_back(Row::separator());
    if (!s.hasScreenRecordingPermission) {
        rows.push_back(Row::item("Screen Recording Permission Needed", command(Command::Kind::RequestScreenRecording)));
        rows.push_back(Row::separator());
    }
    if (!s.hasAccessibility) {
        rows.push_back(Row::item("Accessibility Required", command(Command::Kind::ShowAccessibilityAlert)));
        rows.push_back(Row::separator());
    }
    rows.push_back(Row::text(statusLine(s)));
    for (const auto& notice : s.notices) rows.push_back(Row::text(notice));
    rows.push_back(Row::separator());

    rows.push_back(Row::item(s.isRecording ? "Stop Dictating" : "Start Dictating",
                             command(Command::Kind::ToggleDictation), !s.isTranscribing));
    for (const auto* error : {&s.hotkeyMonitoringErrorMessage, &s.errorMessage}) {
        if (!*error) continue;
        rows.push_back(Row::separator());
        for (auto& line : wrappedLines(**error, kErrorLineCharacters, kErrorLines))
            rows.push_back(Row::text(std::move(line)));
    }
    rows.push_back(Row::separator());

    // Offered for any last transcript, even one of spaces only, once the dictation has finished.
    if (!s.lastTranscript.empty() && !s.isRecording && !s.isTranscribing) {
        rows.push_back(Row::item(pasteAgainTitle(s), command(Command::Kind::PasteAgain)));
        rows.push_back(Row::text(transcriptPreview(s.lastTranscript)));
    }
    rows.push_back(Row::item("Revert Last Cleanup", command(Command::Kind::RevertLastCleanup),
                             s.canRevertLastDictationToRaw));
    rows.push_back(Row::menu("History", historySubmenu(s)));
    rows.push_back(Row::separator());

    rows.push_back(Row::item("Add Clipboard Word to Dictionary", command(Command::Kind::AddClipboardWord)));
    rows.push_back(Row::separator());

    for (ShortcutRole role : {ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::CopyAgain})
        rows.push_back(Row::menu(shortcutSubmenuTitle(role), shortcutSubmenu(s, role)));
    rows.push_back(Row::menu("Microphone", microphoneSubmenu(s)));
    rows.push_back(Row::item(meetingCommandTitle(s), command(Command::Kind::ToggleMeeting), meetingCommandEnabled(s)));
    rows.push_back(Row::separator());

    rows.push_back(Row::item("Open " + s.displayName + "\u2026", command(Command::Kind::OpenDashboard)));
    rows.push_back(Row::item("Re-run Setup\u2026", command(Command::Kind::RerunSetup)));
    rows.push_back(Row::item("Settings\u2026", command(Command::Kind::OpenSettings)));
    for (auto& row : updateRows(s)) rows.push_back(std::move(row));
    rows.push_back(Row::separator());
    rows.push_back(Row::item("Quit " + s.displayName, command(Command::Kind::Quit)));
    return rows;
}

} // namespace status_menu
} // namespace talvora
