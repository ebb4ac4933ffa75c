#pragma once

#include "foundation/Signal.h"

#include <QObject>
#include <QString>

namespace talvora {

class SettingsStore;

// The Assistant page over the stored switch of the selection assistant. The switch writes at once; a
// value written elsewhere (the sync, another window) moves it.
class AssistantSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool assistantEnabled READ assistantEnabled WRITE setAssistantEnabled NOTIFY changed)
    Q_PROPERTY(QString assistantHelp READ assistantHelp CONSTANT)
    Q_PROPERTY(QString translationRunsOnDevice READ translationRunsOnDevice CONSTANT)
    Q_PROPERTY(QString translationTarget READ translationTarget CONSTANT)
public:
    explicit AssistantSettingsModel(SettingsStore& defaults, QObject* parent = nullptr);
    ~AssistantSettingsModel() override;

    bool assistantEnabled() const;
    void setAssistantEnabled(bool enabled);
    QString assistantHelp() const;
    QString translationRunsOnDevice() const;
    QString translationTarget() const;

    // The page keeps no state of its own.
    Q_INVOKABLE void appeared() {}
    Q_INVOKABLE void disappeared() {}

Q_SIGNALS:
    void changed();

private:
    SettingsStore& defaults_;
    Connection connection_;
};

} // namespace talvora
