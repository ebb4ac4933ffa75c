#pragma once

#include "foundation/Signal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace talvora {

class AppState;
class SettingsStore;

// The Meetings page over the stored meeting settings and the controller's meeting sounds. Each control
// writes its setting at once; a value written elsewhere (another window, the sync) moves the controls.
class MeetingsSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool detectionEnabled READ detectionEnabled WRITE setDetectionEnabled NOTIFY changed)
    Q_PROPERTY(bool promptOnOpen READ promptOnOpen WRITE setPromptOnOpen NOTIFY changed)
    // The stored raw value, whatever it is.
    Q_PROPERTY(QString audioScope READ audioScope NOTIFY changed)
    // The chosen entry of scopeTitles; -1 when the stored value is no scope.
    Q_PROPERTY(int audioScopeIndex READ audioScopeIndex WRITE setAudioScopeIndex NOTIFY changed)
    Q_PROPERTY(QStringList audioScopeTitles READ audioScopeTitles CONSTANT)
    Q_PROPERTY(QString audioScopeDescription READ audioScopeDescription NOTIFY changed)
    Q_PROPERTY(bool alertSoundsEnabled READ alertSoundsEnabled NOTIFY changed)
    Q_PROPERTY(QString soundsHelp READ soundsHelp NOTIFY changed)
    Q_PROPERTY(QString startSound READ startSound WRITE setStartSound NOTIFY changed)
    Q_PROPERTY(QString stopSound READ stopSound WRITE setStopSound NOTIFY changed)
    Q_PROPERTY(QStringList startSoundOptions READ startSoundOptions NOTIFY changed)
    Q_PROPERTY(QStringList stopSoundOptions READ stopSoundOptions NOTIFY changed)
    Q_PROPERTY(QString detectionHelp READ detectionHelp CONSTANT)
    Q_PROPERTY(QString promptOnOpenHelp READ promptOnOpenHelp CONSTANT)
    Q_PROPERTY(QString privacyNote READ privacyNote CONSTANT)
    Q_PROPERTY(QString systemAudioHelp READ systemAudioHelp CONSTANT)
    Q_PROPERTY(QString systemAudioNote READ systemAudioNote CONSTANT)
public:
    MeetingsSettingsModel(QString displayName, AppState& appState, SettingsStore& defaults,
                          QObject* parent = nullptr);
    ~MeetingsSettingsModel() override;

    bool detectionEnabled() const;
    void setDetectionEnabled(bool enabled);
    bool promptOnOpen() const;
    void setPromptOnOpen(bool enabled);
    QString audioScope() const;
    int audioScopeIndex() const;
    // Stores the scope at that index; any other index is refused.
    void setAudioScopeIndex(int index);
    QStringList audioScopeTitles() const;
    QString audioScopeDescription() const;

    bool alertSoundsEnabled() const;
    QString soundsHelp() const;
    QString startSound() const;
    void setStartSound(const QString& name);
    QString stopSound() const;
    void setStopSound(const QString& name);
    QStringList startSoundOptions() const;
    QStringList stopSoundOptions() const;
    // Plays the sound as the controller plays alerts (nothing for "None" or while alerts are off).
    Q_INVOKABLE void previewSound(const QString& name);

    QString detectionHelp() const;
    QString promptOnOpenHelp() const;
    QString privacyNote() const;
    QString systemAudioHelp() const;
    QString systemAudioNote() const;

    // The page keeps no state of its own.
    Q_INVOKABLE void appeared() {}
    Q_INVOKABLE void disappeared() {}

Q_SIGNALS:
    void changed();

private:
    void redraw();

    QString displayName_;
    AppState& appState_;
    SettingsStore& defaults_;
    std::vector<Connection> connections_;
};

} // namespace talvora
