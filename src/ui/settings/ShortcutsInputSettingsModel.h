#pragma once

#include "foundation/Signal.h"
#include "ui/settings/ShortcutsInputSettings.h"
#include "ui/settings/VoiceMacroEditor.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class DesktopShortcutsStatus;

class AppState;
class PermissionService;
class UserTextInputAppStore;

// The image provider that draws installed applications' icons ("image://applicationIcon/<icon>", the icon
// percent-encoded).
inline constexpr const char* kApplicationIconProvider = "applicationIcon";

// The Shortcuts & Input page: the warnings above its cards, the delays, the Ask and Edit Mode cards, the
// clipboard options, the applications that always receive the paste and the voice macros with their
// editor sheet. Every value is the controller's (or the always-paste list's) and is written through at
// once; the only state of its own is the open macro sheet, closed whenever the page is built again.
class ShortcutsInputSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)

    // Warnings.
    Q_PROPERTY(bool showsAccessibilityLostBanner READ showsAccessibilityLostBanner NOTIFY changed)
    Q_PROPERTY(bool showsShortcutsBanner READ showsShortcutsBanner NOTIFY changed)
    Q_PROPERTY(QString shortcutEngineError READ shortcutEngineError NOTIFY changed)
    Q_PROPERTY(QString accessibilityLostHeading READ accessibilityLostHeading CONSTANT)
    Q_PROPERTY(QString accessibilityLostExplanation READ accessibilityLostExplanation CONSTANT)
    Q_PROPERTY(QString shortcutsBannerHeading READ shortcutsBannerHeading CONSTANT)
    Q_PROPERTY(QString shortcutsBannerExplanation READ shortcutsBannerExplanation CONSTANT)

    // Delays, in seconds.
    Q_PROPERTY(double startDelay READ startDelay WRITE setStartDelay NOTIFY changed)
    Q_PROPERTY(double stopDelay READ stopDelay WRITE setStopDelay NOTIFY changed)
    Q_PROPERTY(QString startDelayText READ startDelayText NOTIFY changed)
    Q_PROPERTY(QString stopDelayText READ stopDelayText NOTIFY changed)
    Q_PROPERTY(double startDelayMaximum READ startDelayMaximum CONSTANT)
    Q_PROPERTY(double startDelayStep READ startDelayStep CONSTANT)
    Q_PROPERTY(double stopDelayMaximum READ stopDelayMaximum CONSTANT)
    Q_PROPERTY(double stopDelayStep READ stopDelayStep CONSTANT)
    Q_PROPERTY(QString mouseDictationCaption READ mouseDictationCaption CONSTANT)

    // Ask and Edit Mode.
    Q_PROPERTY(bool wakeCommandsEnabled READ wakeCommandsEnabled WRITE setWakeCommandsEnabled NOTIFY changed)
    Q_PROPERTY(
        bool plainWakeWordEnabled READ plainWakeWordEnabled WRITE setPlainWakeWordEnabled NOTIFY changed)
    Q_PROPERTY(bool wakeScreenContextEnabled READ wakeScreenContextEnabled WRITE setWakeScreenContextEnabled
                   NOTIFY changed)
    Q_PROPERTY(bool commandModeEnabled READ commandModeEnabled WRITE setCommandModeEnabled NOTIFY changed)
    Q_PROPERTY(
        int commandModeStyleIndex READ commandModeStyleIndex WRITE setCommandModeStyleIndex NOTIFY changed)
    Q_PROPERTY(bool commandModeManual READ commandModeManual NOTIFY changed)
    Q_PROPERTY(int manualModifierIndex READ manualModifierIndex WRITE setManualModifierIndex NOTIFY changed)
    Q_PROPERTY(QStringList invocationStyleLabels READ invocationStyleLabels CONSTANT)
    Q_PROPERTY(QStringList extraModifierLabels READ extraModifierLabels CONSTANT)
    Q_PROPERTY(QString commandModeValidationMessage READ commandModeValidationMessage NOTIFY changed)

    // Clipboard.
    Q_PROPERTY(bool preserveClipboard READ preserveClipboard WRITE setPreserveClipboard NOTIFY changed)
    Q_PROPERTY(bool keepInClipboardHistory READ keepInClipboardHistory WRITE setKeepInClipboardHistory NOTIFY
                   changed)
    Q_PROPERTY(bool pressEnterEnabled READ pressEnterEnabled WRITE setPressEnterEnabled NOTIFY changed)
    Q_PROPERTY(bool scratchThatEnabled READ scratchThatEnabled WRITE setScratchThatEnabled NOTIFY changed)
    Q_PROPERTY(QString preserveClipboardCaption READ preserveClipboardCaption CONSTANT)
    Q_PROPERTY(QString clipboardHistoryCaption READ clipboardHistoryCaption CONSTANT)
    Q_PROPERTY(QString pressEnterCaption READ pressEnterCaption CONSTANT)
    Q_PROPERTY(QString scratchThatCaption READ scratchThatCaption CONSTANT)

    // Applications that always receive the paste: {bundleID, title, subtitle, installed, iconSource} each
    // (iconSource empty when there is no icon).
    Q_PROPERTY(QVariantList alwaysPasteApps READ alwaysPasteApps NOTIFY alwaysPasteAppsChanged)
    Q_PROPERTY(QString alwaysPasteCaption READ alwaysPasteCaption CONSTANT)
    Q_PROPERTY(QString alwaysPasteEmptyText READ alwaysPasteEmptyText CONSTANT)

    // Voice macros: {id, command, payload} each, and the sheet.
    Q_PROPERTY(QVariantList voiceMacros READ voiceMacros NOTIFY voiceMacrosChanged)
    Q_PROPERTY(bool macroEditorOpen READ macroEditorOpen NOTIFY editorChanged)
    Q_PROPERTY(QString macroEditorTitle READ macroEditorTitle NOTIFY editorChanged)
    Q_PROPERTY(
        QString macroEditorCommand READ macroEditorCommand WRITE setMacroEditorCommand NOTIFY editorChanged)
    Q_PROPERTY(
        QString macroEditorPayload READ macroEditorPayload WRITE setMacroEditorPayload NOTIFY editorChanged)
    Q_PROPERTY(bool macroEditorCanSave READ macroEditorCanSave NOTIFY editorChanged)
public:
    struct Services {
        AppState& appState;
        PermissionService& permissions;
        // Null: the list shows empty.
        UserTextInputAppStore* alwaysPasteApps = nullptr;
        // The installed application with that identifier; unset: none installed.
        std::function<std::optional<ShortcutsInputSettings::InstalledApplication>(const std::string&)>
            installedApplication;
        // What the desktop reports of its keys; null: nothing reported (the recorded keys are the keys).
        DesktopShortcutsStatus* desktopShortcuts = nullptr;
    };
    ShortcutsInputSettingsModel(QString displayName, Services services, QObject* parent = nullptr);
    ~ShortcutsInputSettingsModel() override;

    QString displayName() const { return displayName_; }

    bool showsAccessibilityLostBanner() const;
    bool showsShortcutsBanner() const;
    QString shortcutEngineError() const;
    QString accessibilityLostHeading() const;
    QString accessibilityLostExplanation() const;
    QString shortcutsBannerHeading() const;
    QString shortcutsBannerExplanation() const;
    // Asks for accessibility again: switches the desktop's accessibility interface on when it is off and
    // lets the platform ask the user; opens the privacy settings when the process is still not trusted.
    Q_INVOKABLE void regrantAccessibility();
    // Reads the trust again and restarts the global shortcuts.
    Q_INVOKABLE void recheck();

    double startDelay() const;
    void setStartDelay(double seconds);
    double stopDelay() const;
    void setStopDelay(double seconds);
    QString startDelayText() const;
    QString stopDelayText() const;
    double startDelayMaximum() const;
    double startDelayStep() const;
    double stopDelayMaximum() const;
    double stopDelayStep() const;
    QString mouseDictationCaption() const;

    bool wakeCommandsEnabled() const;
    void setWakeCommandsEnabled(bool enabled);
    bool plainWakeWordEnabled() const;
    void setPlainWakeWordEnabled(bool enabled);
    bool wakeScreenContextEnabled() const;
    void setWakeScreenContextEnabled(bool enabled);
    bool commandModeEnabled() const;
    void setCommandModeEnabled(bool enabled);
    int commandModeStyleIndex() const;
    void setCommandModeStyleIndex(int index);
    bool commandModeManual() const;
    int manualModifierIndex() const;
    void setManualModifierIndex(int index);
    QStringList invocationStyleLabels() const;
    QStringList extraModifierLabels() const;
    QString commandModeValidationMessage() const;

    bool preserveClipboard() const;
    void setPreserveClipboard(bool enabled);
    bool keepInClipboardHistory() const;
    void setKeepInClipboardHistory(bool enabled);
    bool pressEnterEnabled() const;
    void setPressEnterEnabled(bool enabled);
    bool scratchThatEnabled() const;
    void setScratchThatEnabled(bool enabled);
    QString preserveClipboardCaption() const;
    QString clipboardHistoryCaption() const;
    QString pressEnterCaption() const;
    QString scratchThatCaption() const;

    QVariantList alwaysPasteApps() const;
    QString alwaysPasteCaption() const;
    QString alwaysPasteEmptyText() const;
    Q_INVOKABLE void removeAlwaysPasteApp(const QString& bundleID);

    QVariantList voiceMacros() const;
    // Removes the macro at once, without asking (the list has no undo, but a macro is quickly re-added).
    Q_INVOKABLE void deleteMacro(const QString& id);
    Q_INVOKABLE void addMacro();
    Q_INVOKABLE void editMacro(const QString& id);
    bool macroEditorOpen() const { return editor_.has_value(); }
    QString macroEditorTitle() const;
    QString macroEditorCommand() const;
    void setMacroEditorCommand(const QString& command);
    QString macroEditorPayload() const;
    void setMacroEditorPayload(const QString& payload);
    bool macroEditorCanSave() const;
    Q_INVOKABLE void saveMacroEditor();
    Q_INVOKABLE void cancelMacroEditor();

    // The page came on screen, or went away: either way it starts with no sheet open.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

Q_SIGNALS:
    void changed();
    // The two lists have signals of their own: their rows are rebuilt only when they change.
    void alwaysPasteAppsChanged();
    void voiceMacrosChanged();
    void editorChanged();

private:
    QString displayName_;
    Services services_;
    std::optional<VoiceMacroEditor> editor_;
    std::vector<Connection> connections_;
};

} // namespace talvora
