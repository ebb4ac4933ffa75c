#pragma once

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutRole.h"
#include "Transcription/AudioDevice.h"
#include "history/PipelineHistoryItem.h"
#include "platform/DesktopShortcuts.h"
#include "services/ReleaseVersions.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Everything the status menu shows, copied from the controller, the meeting coordinator and the bundle
// each time the menu is built. The menu keeps nothing of its own.
struct StatusMenuState {
    std::string displayName;
    std::string appVersion; // the bundle's short version; "1.0" when it has none

    bool hasScreenRecordingPermission = true;
    bool hasAccessibility = true;

    bool isRecording = false;
    bool isTranscribing = false;
    bool isMeetingRecording = false;
    bool isProcessingMeeting = false;
    double meetingElapsed = 0; // seconds
    std::string debugStatusMessage;
    std::string shortcutStatusText;
    // Standing notices shown under the status line (what cleanup or the speech engines cannot do here,
    // the selected model's preparation).
    std::vector<std::string> notices;

    std::optional<std::string> hotkeyMonitoringErrorMessage;
    std::optional<std::string> errorMessage;

    std::string lastTranscript;
    bool canRevertLastDictationToRaw = false;
    std::vector<PipelineHistoryItem> pipelineHistory; // newest first

    ShortcutBinding holdShortcut;
    ShortcutBinding toggleShortcut;
    ShortcutBinding copyAgainShortcut;
    std::optional<ShortcutBinding> savedHoldCustomShortcut;
    std::optional<ShortcutBinding> savedToggleCustomShortcut;
    std::optional<ShortcutBinding> savedCopyAgainCustomShortcut;
    // Where the desktop's shortcut service owns the keys: what it reports (the keys it names are the
    // keys); nothing elsewhere.
    std::optional<DesktopShortcutsState> desktopShortcuts;

    std::string selectedMicrophoneID; // a device UID, "default" or empty for the system default
    std::vector<AudioDevice> availableMicrophones;

    // The updater's.
    bool isCheckingForUpdates = false;
    bool updateAvailable = false;
    UpdateStatus updateStatus;
    std::optional<double> downloadProgress;
};

// What choosing a row does; the application delegate carries it out.
struct StatusMenuCommand {
    enum class Kind {
        None,
        RequestScreenRecording,
        ShowAccessibilityAlert,
        ToggleDictation,
        PasteAgain,
        RevertLastCleanup,
        CopyText, // `text` onto the clipboard, as stored
        OpenRunLog,
        AddClipboardWord,
        SetShortcut, // `binding` for `role`
        CustomizeShortcuts,
        SelectMicrophone, // `text` is the device UID, or "default"
        ToggleMeeting,
        OpenDashboard,
        RerunSetup,
        OpenSettings,
        CheckForUpdates,
        ShowUpdateAlert,
        Quit,
    };
    Kind kind = Kind::None;
    std::string text;
    ShortcutRole role = ShortcutRole::Hold;
    ShortcutBinding binding;

    bool operator==(const StatusMenuCommand&) const = default;
};

struct StatusMenuRow {
    enum class Kind { Text, Command, Separator, Submenu };
    Kind kind = Kind::Text;
    std::string title;
    bool enabled = false;
    StatusMenuCommand command;
    std::vector<StatusMenuRow> submenu;

    static StatusMenuRow text(std::string title);
    static StatusMenuRow item(std::string title, StatusMenuCommand command, bool enabled = true);
    static StatusMenuRow separator();
    static StatusMenuRow menu(std::string title, std::vector<StatusMenuRow> rows);
};

namespace status_menu {

inline constexpr size_t kRecentHistoryCount = 10;
inline constexpr size_t kHistoryTitleCharacters = 48;
inline constexpr size_t kPreviewCharacters = 35;
// An error line longer than this many characters continues on the next row, up to kErrorLines rows.
inline constexpr size_t kErrorLineCharacters = 60;
inline constexpr size_t kErrorLines = 3;

// A run's text: its cleaned text trimmed, or when that is blank its raw text trimmed (possibly empty).
std::string transcriptText(const PipelineHistoryItem& item);
// The ten newest runs with any text, in the stored order.
std::vector<PipelineHistoryItem> recentHistoryItems(const std::vector<PipelineHistoryItem>& history);
// The History submenu's title of a run: on one line, "(no transcript)" when blank, cut at 48 characters.
std::string historyTitle(const PipelineHistoryItem& item);
// What a run's history item copies: the stored cleaned text when it has any, else the stored raw text.
std::string historyCopyText(const PipelineHistoryItem& item);

// The line under the header: a meeting or dictation in progress, or the shortcuts to dictate with.
std::string statusLine(const StatusMenuState& state);
std::string meetingCommandTitle(const StatusMenuState& state);
bool meetingCommandEnabled(const StatusMenuState& state);

std::string pasteAgainTitle(const StatusMenuState& s);
// The last transcript between typographic quotes, its first 35 characters and "…" when longer.
std::string transcriptPreview(const std::string& transcript);
// A long text broken at spaces into rows of at most `width` characters; the last of `maxLines` rows ends
// in "…" when text is left over.
std::vector<std::string> wrappedLines(const std::string& text, size_t width, size_t maxLines);

std::string shortcutSubmenuTitle(ShortcutRole role);
// A preset's name in the shortcut submenus.
std::string presetTitle(ShortcutPreset preset);
std::vector<StatusMenuRow> shortcutSubmenu(const StatusMenuState& state, ShortcutRole role);
std::vector<StatusMenuRow> microphoneSubmenu(const StatusMenuState& state);
std::vector<StatusMenuRow> historySubmenu(const StatusMenuState& state);

// The update rows: the check, and while an update is offered its download, install or offer.
std::vector<StatusMenuRow> updateRows(const StatusMenuState& state);

// The whole menu, top to bottom.
std::vector<StatusMenuRow> rows(const StatusMenuState& state);

} // namespace status_menu
} // namespace talvora
