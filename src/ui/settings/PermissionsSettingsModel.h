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
class DesktopShortcutsStatus;
class PermissionService;
class SessionAccess;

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
    // A Wayland session's rows (typing into other apps, global shortcuts); empty elsewhere. Each row: id,
    // title, symbol, granted, detail, actionTitle.
    Q_PROPERTY(QVariantList sessionRows READ sessionRows NOTIFY sessionRowsChanged)
public:
    // How often the page re-reads the desktop's accessibility switch while it is shown (the controller
    // watches the trust itself).
    static constexpr double kAccessibilityPollInterval = 2.0;

    // `sessionAccess` and `shortcuts` are given in a Wayland session only.
    PermissionsSettingsModel(AppState& appState, PermissionService& permissions, Scheduler& main,
                             QString displayName, QObject* parent = nullptr, SessionAccess* sessionAccess = nullptr,
                             const DesktopShortcutsStatus* shortcuts = nullptr);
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
    QVariantList sessionRows() const { return sessionRows_; }

    // The page came on screen: reloads the microphones and reads both permissions. It went: the poll stops.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // A row of the list: "default" or a device's UID.
    Q_INVOKABLE void selectMicrophone(const QString& id);
    Q_INVOKABLE void requestMicrophoneAccess();
    Q_INVOKABLE void requestAccessibility();
    // The action of a session row.
    Q_INVOKABLE void requestSessionAccess(const QString& id);

Q_SIGNALS:
    void microphonesChanged();
    void autoSwitchChanged();
    void permissionsChanged();
    void sessionRowsChanged();

private:
    bool readAccessibility() const;
    void refreshAccessibility();
    void refreshSessionRows();

    AppState& appState_;
    PermissionService& permissions_;
    Scheduler& main_;
    QString displayName_;
    bool micPermissionGranted_ = false;
    bool accessibilityGranted_ = false;
    SessionAccess* sessionAccess_;
    const DesktopShortcutsStatus* shortcuts_;
    QVariantList sessionRows_;
    Cancellable accessibilityPoll_;
    std::vector<Connection> connections_;
    Lifetime lifetime_;
};

} // namespace talvora
