#include "ui/settings/ShortcutsInputSettingsModel.h"
#include "ui/QtText.h"

#include "app/AppState.h"
#include "context/UserTextInputAppStore.h"
#include "platform/DesktopShortcuts.h"
#include "platform/Permissions.h"
#include "ui/settings/ApplicationIconProvider.h"
#include "ui/settings/ShortcutsInputSettings.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace talvora {

namespace {
using Page = ShortcutsInputSettings;

template <class Array, class Value> int indexIn(const Array& values, Value value) {
    auto found = std::find(values.begin(), values.end(), value);
    return found == values.end() ? 0 : static_cast<int>(found - values.begin());
}
} // namespace

ShortcutsInputSettingsModel::ShortcutsInputSettingsModel(QString displayName, Services services,
                                                         QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)), services_(std::move(services)) {
    AppState& app = services_.appState;
    auto redraw = [this](const auto&) { Q_EMIT changed(); };
    connections_.push_back(app.hasAccessibility.observe(redraw));
    connections_.push_back(app.accessibilityLostAfterUpdate.observe(redraw));
    connections_.push_back(app.hotkeyMonitoringErrorMessage.observe(redraw));
    if (services_.desktopShortcuts)
        connections_.push_back(services_.desktopShortcuts->changed.connect([this] { Q_EMIT changed(); }));
    connections_.push_back(app.shortcutStartDelay.observe(redraw));
    connections_.push_back(app.shortcutStopDelay.observe(redraw));
    connections_.push_back(app.wakeCommandsEnabled.observe(redraw));
    connections_.push_back(app.plainTalvoraWakeWordEnabled.observe(redraw));
    connections_.push_back(app.wakeScreenContextEnabled.observe(redraw));
    connections_.push_back(app.isCommandModeEnabled.observe(redraw));
    connections_.push_back(app.commandModeStyle.observe(redraw));
    connections_.push_back(app.commandModeManualModifier.observe(redraw));
    // The Edit Mode modifier's collision depends on the dictation shortcuts.
    connections_.push_back(app.holdShortcut.observe(redraw));
    connections_.push_back(app.toggleShortcut.observe(redraw));
    connections_.push_back(app.copyAgainShortcut.observe(redraw));
    connections_.push_back(app.preserveClipboard.observe(redraw));
    connections_.push_back(app.keepDictationInClipboardHistory.observe(redraw));
    connections_.push_back(app.isPressEnterVoiceCommandEnabled.observe(redraw));
    connections_.push_back(app.isScratchThatCommandEnabled.observe(redraw));
    connections_.push_back(app.voiceMacros.observe([this](const auto&) { Q_EMIT voiceMacrosChanged(); }));
    if (services_.alwaysPasteApps)
        connections_.push_back(services_.alwaysPasteApps->bundleIDsChanged.connect(
            [this](const auto&) { Q_EMIT alwaysPasteAppsChanged(); }));
}

ShortcutsInputSettingsModel::~ShortcutsInputSettingsModel() = default;

// ---- Warnings ----

namespace {
ShortcutsInputSettings::Banners bannersOf(const ShortcutsInputSettingsModel::Services& services) {
    const AppState& app = services.appState;
    const bool desktopKey =
        services.desktopShortcuts && services.desktopShortcuts->state().desktopKeyStartsDictation();
    return Page::banners({app.accessibilityLostAfterUpdate(), app.hasAccessibility(),
                          app.hotkeyMonitoringErrorMessage(), desktopKey});
}
} // namespace

bool ShortcutsInputSettingsModel::showsAccessibilityLostBanner() const {
    return bannersOf(services_).accessibilityLost;
}
bool ShortcutsInputSettingsModel::showsShortcutsBanner() const {
    return bannersOf(services_).shortcutsNotWorking;
}
QString ShortcutsInputSettingsModel::shortcutEngineError() const {
    return toQString(bannersOf(services_).engineError.value_or(""));
}
QString ShortcutsInputSettingsModel::accessibilityLostHeading() const {
    return QString::fromUtf8(Page::kAccessibilityLostHeading);
}
QString ShortcutsInputSettingsModel::accessibilityLostExplanation() const {
    return toQString(Page::accessibilityLostExplanation(displayName_.toStdString()));
}
QString ShortcutsInputSettingsModel::shortcutsBannerHeading() const {
    return QString::fromUtf8(Page::kShortcutsNotWorkingHeading);
}
QString ShortcutsInputSettingsModel::shortcutsBannerExplanation() const {
    return toQString(Page::shortcutsNotWorkingExplanation(displayName_.toStdString()));
}

void ShortcutsInputSettingsModel::regrantAccessibility() {
    PermissionService& permissions = services_.permissions;
    if (!permissions.isAccessibilityInterfaceEnabled()) permissions.enableAccessibilityInterface();
    if (!permissions.isAccessibilityTrusted(true))
        services_.appState.openPrivacySettingsPane(AppState::kPrivacyAccessibility);
}

void ShortcutsInputSettingsModel::recheck() { services_.appState.recheckHotkeyPermissions(); }

// ---- Delays ----

double ShortcutsInputSettingsModel::startDelay() const { return services_.appState.shortcutStartDelay(); }
void ShortcutsInputSettingsModel::setStartDelay(double seconds) {
    services_.appState.shortcutStartDelay.set(Page::snapped(seconds, Page::kStartDelaySlider));
}
double ShortcutsInputSettingsModel::stopDelay() const { return services_.appState.shortcutStopDelay(); }
void ShortcutsInputSettingsModel::setStopDelay(double seconds) {
    services_.appState.shortcutStopDelay.set(Page::snapped(seconds, Page::kStopDelaySlider));
}
QString ShortcutsInputSettingsModel::startDelayText() const {
    return toQString(Page::delayText(services_.appState.shortcutStartDelayMilliseconds()));
}
QString ShortcutsInputSettingsModel::stopDelayText() const {
    return toQString(Page::delayText(services_.appState.shortcutStopDelayMilliseconds()));
}
double ShortcutsInputSettingsModel::startDelayMaximum() const { return Page::kStartDelaySlider.maximum; }
double ShortcutsInputSettingsModel::startDelayStep() const { return Page::kStartDelaySlider.step; }
double ShortcutsInputSettingsModel::stopDelayMaximum() const { return Page::kStopDelaySlider.maximum; }
double ShortcutsInputSettingsModel::stopDelayStep() const { return Page::kStopDelaySlider.step; }
QString ShortcutsInputSettingsModel::mouseDictationCaption() const {
    return toQString(Page::mouseDictationCaption());
}

// ---- Ask and Edit Mode ----

bool ShortcutsInputSettingsModel::wakeCommandsEnabled() const {
    return services_.appState.wakeCommandsEnabled();
}
void ShortcutsInputSettingsModel::setWakeCommandsEnabled(bool enabled) {
    services_.appState.wakeCommandsEnabled.set(enabled);
}
bool ShortcutsInputSettingsModel::plainWakeWordEnabled() const {
    return services_.appState.plainTalvoraWakeWordEnabled();
}
void ShortcutsInputSettingsModel::setPlainWakeWordEnabled(bool enabled) {
    services_.appState.plainTalvoraWakeWordEnabled.set(enabled);
}
bool ShortcutsInputSettingsModel::wakeScreenContextEnabled() const {
    return services_.appState.wakeScreenContextEnabled();
}
void ShortcutsInputSettingsModel::setWakeScreenContextEnabled(bool enabled) {
    services_.appState.wakeScreenContextEnabled.set(enabled);
}
bool ShortcutsInputSettingsModel::commandModeEnabled() const {
    return services_.appState.isCommandModeEnabled();
}
void ShortcutsInputSettingsModel::setCommandModeEnabled(bool enabled) {
    // The collision the setter answers with is shown by the validation line.
    (void)services_.appState.setCommandModeEnabled(enabled);
}
int ShortcutsInputSettingsModel::commandModeStyleIndex() const {
    return indexIn(Page::kInvocationStyles, services_.appState.commandModeStyle());
}
void ShortcutsInputSettingsModel::setCommandModeStyleIndex(int index) {
    if (index < 0 || index >= static_cast<int>(Page::kInvocationStyles.size())) return;
    (void)services_.appState.setCommandModeStyle(Page::kInvocationStyles[static_cast<size_t>(index)]);
}
bool ShortcutsInputSettingsModel::commandModeManual() const {
    return services_.appState.commandModeStyle() == CommandModeStyle::Manual;
}
int ShortcutsInputSettingsModel::manualModifierIndex() const {
    return indexIn(Page::kExtraModifiers, services_.appState.commandModeManualModifier());
}
void ShortcutsInputSettingsModel::setManualModifierIndex(int index) {
    if (index < 0 || index >= static_cast<int>(Page::kExtraModifiers.size())) return;
    (void)services_.appState.setCommandModeManualModifier(Page::kExtraModifiers[static_cast<size_t>(index)]);
}
QStringList ShortcutsInputSettingsModel::invocationStyleLabels() const {
    QStringList labels;
    for (CommandModeStyle style : Page::kInvocationStyles) labels << toQString(Page::label(style));
    return labels;
}
QStringList ShortcutsInputSettingsModel::extraModifierLabels() const {
    QStringList labels;
    for (CommandModeManualModifier modifier : Page::kExtraModifiers)
        labels << toQString(Page::label(modifier));
    return labels;
}
QString ShortcutsInputSettingsModel::commandModeValidationMessage() const {
    return toQString(services_.appState.commandModeManualModifierValidationMessage().value_or(""));
}

// ---- Clipboard ----

bool ShortcutsInputSettingsModel::preserveClipboard() const { return services_.appState.preserveClipboard(); }
void ShortcutsInputSettingsModel::setPreserveClipboard(bool enabled) {
    services_.appState.preserveClipboard.set(enabled);
}
bool ShortcutsInputSettingsModel::keepInClipboardHistory() const {
    return services_.appState.keepDictationInClipboardHistory();
}
void ShortcutsInputSettingsModel::setKeepInClipboardHistory(bool enabled) {
    services_.appState.keepDictationInClipboardHistory.set(enabled);
}
bool ShortcutsInputSettingsModel::pressEnterEnabled() const {
    return services_.appState.isPressEnterVoiceCommandEnabled();
}
void ShortcutsInputSettingsModel::setPressEnterEnabled(bool enabled) {
    services_.appState.isPressEnterVoiceCommandEnabled.set(enabled);
}
bool ShortcutsInputSettingsModel::scratchThatEnabled() const {
    return services_.appState.isScratchThatCommandEnabled();
}
void ShortcutsInputSettingsModel::setScratchThatEnabled(bool enabled) {
    services_.appState.isScratchThatCommandEnabled.set(enabled);
}
QString ShortcutsInputSettingsModel::preserveClipboardCaption() const {
    return toQString(Page::preserveClipboardCaption(displayName_.toStdString()));
}
QString ShortcutsInputSettingsModel::clipboardHistoryCaption() const {
    return toQString(Page::clipboardHistoryCaption(displayName_.toStdString()));
}
QString ShortcutsInputSettingsModel::pressEnterCaption() const {
    return toQString(Page::pressEnterCaption(displayName_.toStdString()));
}
QString ShortcutsInputSettingsModel::scratchThatCaption() const {
    return toQString(Page::scratchThatCaption(displayName_.toStdString()));
}

// ---- Always-paste applications ----

QVariantList ShortcutsInputSettingsModel::alwaysPasteApps() const {
    QVariantList rows;
    if (!services_.alwaysPasteApps) return rows;
    for (const std::string& bundleID : services_.alwaysPasteApps->bundleIDs()) {
        std::optional<Page::InstalledApplication> installed;
        if (services_.installedApplication) installed = services_.installedApplication(bundleID);
        const auto row = Page::alwaysPasteAppRow(bundleID, installed);
        QString iconSource;
        if (row.icon && ApplicationIconProvider::canDraw(toQString(*row.icon)))
            iconSource = QStringLiteral("image://%1/").arg(QString::fromUtf8(kApplicationIconProvider)) +
                         QString::fromUtf8(QUrl::toPercentEncoding(toQString(*row.icon)));
        rows.push_back(QVariantMap{{"bundleID", toQString(row.bundleID)},
                                   {"title", toQString(row.title)},
                                   {"subtitle", toQString(row.subtitle)},
                                   {"installed", row.installed},
                                   {"iconSource", iconSource}});
    }
    return rows;
}
QString ShortcutsInputSettingsModel::alwaysPasteCaption() const {
    return toQString(Page::alwaysPasteCaption(displayName_.toStdString()));
}
QString ShortcutsInputSettingsModel::alwaysPasteEmptyText() const {
    return QString::fromUtf8(Page::kAlwaysPasteEmptyText);
}
void ShortcutsInputSettingsModel::removeAlwaysPasteApp(const QString& bundleID) {
    if (services_.alwaysPasteApps) services_.alwaysPasteApps->remove(bundleID.toStdString());
}

// ---- Voice macros ----

QVariantList ShortcutsInputSettingsModel::voiceMacros() const {
    QVariantList rows;
    for (const VoiceMacro& macro : services_.appState.voiceMacros())
        rows.push_back(QVariantMap{{"id", toQString(macro.id.string())},
                                   {"command", toQString(macro.command)},
                                   {"payload", toQString(macro.payload)}});
    return rows;
}

void ShortcutsInputSettingsModel::deleteMacro(const QString& id) {
    const auto uuid = Uuid::parse(id.toStdString());
    if (!uuid) return;
    services_.appState.voiceMacros.set(Page::withoutMacro(services_.appState.voiceMacros(), *uuid));
}

void ShortcutsInputSettingsModel::addMacro() {
    editor_.emplace(VoiceMacroEditorTarget::create());
    Q_EMIT editorChanged();
}

void ShortcutsInputSettingsModel::editMacro(const QString& id) {
    const auto uuid = Uuid::parse(id.toStdString());
    if (!uuid) return;
    const auto& macros = services_.appState.voiceMacros();
    auto found =
        std::find_if(macros.begin(), macros.end(), [&](const VoiceMacro& m) { return m.id == *uuid; });
    if (found == macros.end()) return;
    editor_.emplace(VoiceMacroEditorTarget::edit(*found));
    Q_EMIT editorChanged();
}

QString ShortcutsInputSettingsModel::macroEditorTitle() const {
    return editor_ ? toQString(editor_->title()) : QString();
}
QString ShortcutsInputSettingsModel::macroEditorCommand() const {
    return editor_ ? toQString(editor_->command) : QString();
}
void ShortcutsInputSettingsModel::setMacroEditorCommand(const QString& command) {
    if (!editor_ || toQString(editor_->command) == command) return;
    editor_->command = command.toStdString();
    Q_EMIT editorChanged();
}
QString ShortcutsInputSettingsModel::macroEditorPayload() const {
    return editor_ ? toQString(editor_->payload) : QString();
}
void ShortcutsInputSettingsModel::setMacroEditorPayload(const QString& payload) {
    if (!editor_ || toQString(editor_->payload) == payload) return;
    editor_->payload = payload.toStdString();
    Q_EMIT editorChanged();
}
bool ShortcutsInputSettingsModel::macroEditorCanSave() const { return editor_ && editor_->canSave(); }

void ShortcutsInputSettingsModel::saveMacroEditor() {
    if (!editor_) return;
    auto list = editor_->saved(services_.appState.voiceMacros(), Uuid::random());
    if (!list) return;
    editor_.reset();
    services_.appState.voiceMacros.set(std::move(*list));
    Q_EMIT editorChanged();
}

void ShortcutsInputSettingsModel::cancelMacroEditor() {
    if (!editor_) return;
    editor_.reset();
    Q_EMIT editorChanged();
}

void ShortcutsInputSettingsModel::appeared() { cancelMacroEditor(); }
void ShortcutsInputSettingsModel::disappeared() { cancelMacroEditor(); }

} // namespace talvora
