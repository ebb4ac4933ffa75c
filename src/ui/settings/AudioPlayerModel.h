#pragma once

#include "ui/settings/AudioPlayerController.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace talvora {

// What the audio player view reads and calls: a thin adapter over AudioPlayerController. It is made for
// one recording each time a run's detail opens, and shares the page's slot, so one sound plays at a time.
class AudioPlayerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
public:
    AudioPlayerModel(AudioFilePlayer& player, Scheduler& main, std::shared_ptr<AudioPlayerSlot> slot,
                     std::optional<std::filesystem::path> file, QObject* parent = nullptr);
    ~AudioPlayerModel() override;

    bool isPlaying() const { return controller_.isPlaying(); }
    double progress() const { return controller_.progress(); }
    QString timeText() const { return QString::fromStdString(controller_.timeText()); }
    const AudioPlayerController& controller() const { return controller_; }

    // The view came on screen (reads the length) and went (stops).
    Q_INVOKABLE void appeared() { controller_.loadDuration(); }
    Q_INVOKABLE void disappeared() { controller_.stopPlayback(); }
    Q_INVOKABLE void togglePlayback() { controller_.togglePlayback(); }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<AudioPlayerSlot> slot_;
    AudioPlayerController controller_;
    Connection connection_;
};

} // namespace talvora
