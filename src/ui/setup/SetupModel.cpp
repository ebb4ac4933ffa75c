#include "ui/setup/SetupModel.h"
#include "ui/QtText.h"

#include "platform/DesktopShortcuts.h"
#include "platform/StatusItem.h"

#include "ui/kit/AppIconShape.h"

#include "app/AppState.h"
#include "app/StampedMenuBarIcon.h"
#include "ui/setup/MicrophoneChoice.h"
#include "ui/setup/OverlayStyleOptionList.h"

#include <QMetaObject>
#include <QWindow>

namespace talvora {

SetupModel::SetupModel(QString displayName, WindowServices services, std::function<void()> onComplete,
                       QWindow* window, QObject* parent)
    : QObject(parent), displayName_(std::move(displayName)), services_(std::move(services)),
      onComplete_(std::move(onComplete)), shortcuts_(services_.appState),
      // Read once: the list shows what is stored when the window opens, then what the user picks.
      overlayChoice_(currentRecordingOverlayChoice(services_.defaults)),
      meter_(services_.audioCapture, services_.main) {
    AppState& appState = services_.appState;
    flow_ = std::make_unique<SetupFlow>(SetupFlow::Services{
        services_.main,
        services_.permissions,
        [&appState](std::function<void(bool)> answer) {
            appState.requestMicrophoneAccess(std::move(answer));
        },
        [&appState](const std::string& pane) { appState.openPrivacySettingsPane(pane); },
        [this](bool capturing) { shortcuts_.setCapturingShortcut(capturing); },
        [this] {
            // Completing closes the window that hosts this view: after the click has been handled.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (onComplete_) onComplete_();
                },
                Qt::QueuedConnection);
        },
    });
    connections_.push_back(flow_->changed.connect([this] {
        Q_EMIT stateChanged();
        updateMeter();
    }));
    connections_.push_back(shortcuts_.changed.connect([this] { Q_EMIT shortcutsChanged(); }));
    // The last step names only what starts a dictation on this desktop, as that becomes known.
    if (services_.desktopShortcuts)
        connections_.push_back(
            services_.desktopShortcuts->changed.connect([this] { Q_EMIT shortcutsChanged(); }));
    if (services_.statusBar)
        connections_.push_back(
            services_.statusBar->statusAreaChanged.connect([this] { Q_EMIT shortcutsChanged(); }));
    connections_.push_back(appState.hideMenuBarIcon.observe([this](bool) { Q_EMIT overlayChanged(); }));
    connections_.push_back(appState.availableMicrophones.observe([this](const auto&) {
        Q_EMIT microphonesChanged();
        updateMeter();
    }));
    connections_.push_back(appState.selectedMicrophoneID.observe([this](const auto&) {
        Q_EMIT microphonesChanged();
        updateMeter();
    }));
    connections_.push_back(meter_.changed.connect([this] { Q_EMIT microphoneLevelChanged(); }));
    if (window) {
        connect(window, &QWindow::visibleChanged, this, [this](bool visible) { setOnScreen(visible); });
        if (window->isVisible()) setOnScreen(true);
    }
}

SetupModel::~SetupModel() {
    connections_.clear();
    meter_.stop();
    flow_.reset();
}

void SetupModel::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    if (onScreen)
        flow_->appear();
    else
        flow_->disappear();
    updateMeter();
}

QString SetupModel::currentStepName() const {
    switch (flow_->currentStep()) {
    case SetupStep::Welcome: return QStringLiteral("welcome");
    case SetupStep::Permissions: return QStringLiteral("permissions");
    case SetupStep::Shortcut: return QStringLiteral("shortcut");
    case SetupStep::OverlayStyle: return QStringLiteral("overlayStyle");
    case SetupStep::Ready: return QStringLiteral("ready");
    }
    return QStringLiteral("welcome");
}

void SetupModel::complete() { flow_->getStarted(); }

void SetupModel::pressDefaultButton() { flow_->pressDefaultButton(); }

QVariantList SetupModel::appIconRects() const { return talvora::appIconRects(); }

QSizeF SetupModel::appIconGrid() const { return talvora::appIconGrid(); }

// ---- Overlay style ----

QString SetupModel::overlayChoice() const { return toQString(std::string(rawValue(overlayChoice_))); }

QVariantList SetupModel::overlayOptions() const {
    return overlayStyleOptionList(services_.appState.hideMenuBarIcon());
}

void SetupModel::selectOverlayChoice(const QString& raw) {
    const auto choice = recordingOverlayChoiceFromRaw(raw.toStdString());
    if (!choice) return;
    // Pressing a row selects it and writes it at once, even when it was selected already.
    overlayChoice_ = *choice;
    applyRecordingOverlayChoice(*choice, services_.defaults, services_.refreshOverlaySettings);
    Q_EMIT overlayChanged();
}

// ---- Ready step ----

QVariantList SetupModel::readyRows() const {
    QVariantList rows;
    for (const HowToRow& row :
         readyStepRows(shortcuts_.binding(ShortcutRole::Hold), shortcuts_.binding(ShortcutRole::Toggle),
                       shortcuts_.binding(ShortcutRole::CopyAgain),
                       services_.desktopShortcuts ? &services_.desktopShortcuts->state() : nullptr,
                       statusArea(), services_.desktop))
        rows.push_back(QVariantMap{{"icon", toQString(row.icon)}, {"text", toQString(row.text)}});
    return rows;
}

QString SetupModel::readyText() const {
    return toQString(readyStepText(displayName_.toStdString(), statusArea()));
}

std::optional<bool> SetupModel::statusArea() const {
    return services_.statusBar ? services_.statusBar->hasStatusArea() : std::optional<bool>(true);
}

// ---- Microphone ----

QStringList SetupModel::microphoneNames() const {
    QStringList names;
    for (const auto& choice : microphoneChoices(services_.appState.availableMicrophones(),
                                                AudioDevice::systemDefaultInputName(services_.audioDevices)))
        names.push_back(toQString(choice.label));
    return names;
}

int SetupModel::selectedMicrophoneIndex() const {
    return talvora::selectedMicrophoneIndex(
        microphoneChoices(services_.appState.availableMicrophones(), std::nullopt),
        services_.appState.selectedMicrophoneID());
}

void SetupModel::selectMicrophone(int index) {
    const auto choices = microphoneChoices(services_.appState.availableMicrophones(), std::nullopt);
    if (index < 0 || index >= static_cast<int>(choices.size())) return;
    services_.appState.selectedMicrophoneID.set(choices[static_cast<size_t>(index)].id);
}

void SetupModel::updateMeter() {
    // The level is shown while the permissions step is on screen with the microphone granted, and only
    // then is the device open.
    const bool wanted =
        onScreen_ && flow_->currentStep() == SetupStep::Permissions && flow_->micPermissionGranted();
    if (!wanted) {
        meteredDevice_.clear();
        meter_.stop();
        return;
    }
    const auto device = captureDeviceForChoice(services_.appState.selectedMicrophoneID(),
                                               AudioDevice::captureDevices(services_.audioDevices),
                                               services_.audioDevices.defaultCaptureDevice());
    if (!device) {
        meteredDevice_.clear();
        meter_.stop();
        return;
    }
    if (meter_.isActive() && meteredDevice_ == device->uid) return;
    meteredDevice_ = device->uid;
    meter_.start(*device);
}

} // namespace talvora
