#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <vector>

namespace talvora {

class AppState;
class PermissionService;

// The Permissions page: which microphone dictation records from, the automatic switch to newly plugged-in
// microphones, and the microphone and Accessibility permissions with the buttons that ask for them. Every
// control acts at once through the controller.
class PermissionsSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList microphoneRows READ microphoneRows NOTIFY microphonesChanged)
    Q_PROPERTY(
        bool selectedMicrophoneIsUnavailable READ selectedMicrophoneIsUnavailable NOTIFY microphonesChanged)
    Q_PROPERTY(QString unavailableWarning READ unavailableWarning NOTIFY microphonesChanged)
    Q_PROPERTY(bool autoSwitchMicrophone READ autoSwitchMicrophone WRITE setAutoSwitchMicrophone NOTIFY
                   autoSwitchChanged)
    Q_PROPERTY(QString autoSwitchNote READ autoSwitchNote CONSTANT)
    Q_PROPERTY(bool micPermissionGranted READ micPermissionGranted NOTIFY permissionsChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY permissionsChanged)
    Q_PROPERTY(QString shortcutsNote READ shortcutsNote CONSTANT)
public:
    // How often the page re-reads the desktop's accessibility switch while it is shown (the controller
    // watches the trust itself).
    static constexpr double kAccessibilityPollInterval = 2.0;

    PermissionsSettingsModel(AppState& appState, PermissionService& permissions, Scheduler& main,
                             QString displayName, QObject* parent = nullptr);
    ~PermissionsSettingsModel() override;

    QVariantList microphoneRows() const;
    bool selectedMicrophoneIsUnavailable() const;
    QString unavailableWarning() const;
    bool autoSwitchMicrophone() const;
    void setAutoSwitchMicrophone(bool enabled);
    QString autoSwitchNote() const;
    bool micPermissionGranted() const { return micPermissionGranted_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    QString shortcutsNote() const;

    // The page came on screen: reloads the microphones and reads both permissions. It went: the poll stops.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // A row of the list: "default" or a device's UID.
    Q_INVOKABLE void selectMicrophone(const QString& id);
    Q_INVOKABLE void requestMicrophoneAccess();
    Q_INVOKABLE void requestAccessibility();

Q_SIGNALS:
    void microphonesChanged();
    void autoSwitchChanged();
    void permissionsChanged();

private:
    bool readAccessibility() const;
    void refreshAccessibility();

    AppState& appState_;
    PermissionService& permissions_;
    Scheduler& main_;
    QString displayName_;
    bool micPermissionGranted_ = false;
    bool accessibilityGranted_ = false;
    Cancellable accessibilityPoll_;
    std::vector<Connection> connections_;
    Lifetime lifetime_;
};

} // namespace talvora
