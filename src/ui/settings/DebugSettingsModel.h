#pragma once

#include "foundation/Signal.h"

#include <QObject>
#include <QString>

#include <vector>

namespace talvora {

class AppState;

// The development build's Debug page: the simulated recording overlay and the update notice, both run
// by the controller. The page only shows their state and asks the controller.
class DebugSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool debugOverlayActive READ debugOverlayActive NOTIFY changed)
    Q_PROPERTY(QString debugOverlayButtonTitle READ debugOverlayButtonTitle NOTIFY changed)
    Q_PROPERTY(bool showsUpdateReminderAfterDictation READ showsUpdateReminderAfterDictation WRITE
                   setShowsUpdateReminderAfterDictation NOTIFY changed)
public:
    explicit DebugSettingsModel(AppState& appState, QObject* parent = nullptr);
    ~DebugSettingsModel() override;

    bool debugOverlayActive() const;
    // "Stop Debug Overlay" while the simulated overlay runs, else "Debug Overlay".
    QString debugOverlayButtonTitle() const;
    bool showsUpdateReminderAfterDictation() const;
    void setShowsUpdateReminderAfterDictation(bool shows);

    // Stops the simulated overlay when it runs (as the controller says now), else starts it.
    Q_INVOKABLE void toggleDebugOverlay();
    Q_INVOKABLE void showUpdateOverlayNow();
    // The page keeps nothing of its own; the overlay runs on when the page goes away.
    Q_INVOKABLE void appeared() {}
    Q_INVOKABLE void disappeared() {}

Q_SIGNALS:
    void changed();

private:
    AppState& appState_;
    std::vector<Connection> connections_;
};

} // namespace talvora
