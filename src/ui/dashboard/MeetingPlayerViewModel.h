#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace talvora {

class MeetingAudioController;

// Where the waveform's bars and playhead go in a box of a given size. Pure.
namespace meetingWaveformLayout {

// Bars drawn while there is no waveform (it could not be computed): a flat row.
constexpr int kPlaceholderBars = 120;
constexpr float kPlaceholderHeight = 0.12f;

struct Bar {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool played = false; // left of the playhead: drawn in the accent colour
    bool operator==(const Bar&) const = default;
};

// One bar per sample (or the placeholder row when there are none), spread evenly over `width`, centred
// vertically, at least 2 high and 1.4 wide; a bar is played once the playhead has reached its left edge.
std::vector<Bar> bars(const std::vector<float>& samples, double progress, double width, double height);
// The fraction of the length a pointer at `x` stands for, 0...1 (beyond either edge counts as that edge);
// nothing without a width.
std::optional<double> seekFraction(double x, double width);

} // namespace meetingWaveformLayout

// The player row above a meeting's tabs: the play/pause button, the waveform that doubles as a scrubber
// and the time label, or a status line while the audio loads or when it cannot be played. Shows the
// controller it is given (which must outlive it) and takes over the controller's change callback.
class MeetingPlayerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    // The play button works only with audio.
    Q_PROPERTY(bool enabled READ hasAudio NOTIFY changed)
    Q_PROPERTY(QString playSymbol READ playSymbol NOTIFY changed)
    Q_PROPERTY(QString playTooltip READ playTooltip NOTIFY changed)
    // "0:12 / 1:02:05"-style position over length.
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // The waveform's bar heights, 0...1 of the drawable height (the placeholder row when there is none).
    Q_PROPERTY(QList<qreal> samples READ samples NOTIFY samplesChanged)
    // The line shown instead of the waveform while there is no audio.
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString scrubberName READ scrubberName CONSTANT)
public:
    explicit MeetingPlayerViewModel(MeetingAudioController& controller, QObject* parent = nullptr);
    ~MeetingPlayerViewModel() override;

    bool loading() const;
    bool hasAudio() const;
    bool playing() const;
    QString playSymbol() const;
    QString playTooltip() const;
    QString timeText() const;
    double progress() const;
    QList<qreal> samples() const;
    QString statusSymbol() const;
    QString statusText() const;
    QString scrubberName() const;

    // The bars of the waveform in a box of that size, five numbers each: x, y, width, height and 1 when
    // played (0 otherwise).
    Q_INVOKABLE QList<qreal> bars(qreal width, qreal height) const;

    // The button: pause while playing, else play; nothing without audio.
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seek(qreal fraction);
    // A click or drag on the waveform at `x` in a waveform `width` wide; outside it counts as its edge.
    Q_INVOKABLE void seekAt(qreal x, qreal width);

Q_SIGNALS:
    void changed();
    void samplesChanged();

private:
    void controllerChanged();

    MeetingAudioController& controller_;
    std::vector<float> shownSamples_;
};

} // namespace talvora
