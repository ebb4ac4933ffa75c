#pragma once

#include "foundation/Signal.h"
#include "overlays/PillPanel.h"
#include "overlays/RecordingOverlayState.h"

#include <QObject>
#include <QString>

#include <vector>

namespace talvora {

// What the pill's view draws: the pill's state, with the decisions of PillLayout and PillMetrics made
// here, and each value announced only when it changed, so a new level repaints the bars alone and new
// words the transcript alone.
class PillViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString contentKind READ contentKind NOTIFY contentChanged)
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
    Q_PROPERTY(double capsuleWidth READ capsuleWidth NOTIFY capsuleWidthChanged)
    // Taller than 28 for a notice that wraps onto `messageLines` lines, each `messageLineHeight` high.
    Q_PROPERTY(double capsuleHeight READ capsuleHeight NOTIFY capsuleWidthChanged)
    Q_PROPERTY(int messageLines READ messageLines NOTIFY capsuleWidthChanged)
    Q_PROPERTY(double messageLineHeight READ messageLineHeight CONSTANT)
    Q_PROPERTY(bool isCommandMode READ isCommandMode NOTIFY isCommandModeChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool showsTranscript READ showsTranscript NOTIFY transcriptLayoutChanged)
    Q_PROPERTY(bool transcriptAbove READ transcriptAbove NOTIFY transcriptLayoutChanged)
    Q_PROPERTY(QString partialTranscript READ partialTranscript NOTIFY partialTranscriptChanged)
    Q_PROPERTY(bool showsCancelControl READ showsCancelControl NOTIFY controlsChanged)
    Q_PROPERTY(bool showsFinishControl READ showsFinishControl NOTIFY controlsChanged)
    Q_PROPERTY(QString discardToolTip READ discardToolTip CONSTANT)
    Q_PROPERTY(QString finishToolTip READ finishToolTip CONSTANT)
    Q_PROPERTY(QString updateLabel READ updateLabel CONSTANT)
    // Durations of the view's own transitions, in milliseconds.
    Q_PROPERTY(int phaseDuration READ phaseDuration CONSTANT)
    Q_PROPERTY(int revealDuration READ revealDuration CONSTANT)
    Q_PROPERTY(int resizeDuration READ resizeDuration CONSTANT)
public:
    explicit PillViewModel(QObject* parent = nullptr);

    // Starts drawing the state (which must outlive the model or be detached first).
    void attach(RecordingOverlayState& state, PillActions actions);
    void detach();
    bool isAttached() const { return state_ != nullptr; }
    // The panel's frame changed: where the transcript goes may have too.
    void refreshLayout() { refresh(); }

    QString phase() const { return phase_; }
    QString contentKind() const { return contentKind_; }
    QString message() const { return message_; }
    double capsuleWidth() const { return capsuleWidth_; }
    double capsuleHeight() const { return capsuleHeight_; }
    int messageLines() const { return messageLines_; }
    static double messageLineHeight();
    bool isCommandMode() const { return isCommandMode_; }
    double audioLevel() const { return audioLevel_; }
    bool showsTranscript() const { return showsTranscript_; }
    bool transcriptAbove() const { return transcriptAbove_; }
    QString partialTranscript() const { return partialTranscript_; }
    bool showsCancelControl() const { return showsCancel_; }
    bool showsFinishControl() const { return showsFinish_; }
    QString discardToolTip() const;
    QString finishToolTip() const;
    QString updateLabel() const;
    int phaseDuration() const;
    int revealDuration() const;
    int resizeDuration() const;

    // The controls.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void openUpdate();
    // Tool tips live in windows of their own: the pill's window is too small to hold one.
    // `x`, `y`, `width`, `height`: the control's frame in global pixels.
    Q_INVOKABLE void showToolTip(const QString& text, double x, double y, double width, double height);
    Q_INVOKABLE void hideToolTip();

Q_SIGNALS:
    void phaseChanged();
    void contentChanged();
    void capsuleWidthChanged();
    void isCommandModeChanged();
    void audioLevelChanged();
    void transcriptLayoutChanged();
    void partialTranscriptChanged();
    void controlsChanged();

private:
    void refresh();

    const RecordingOverlayState* state_ = nullptr;
    PillActions actions_;
    std::vector<Connection> connections_;

    QString phase_;
    QString contentKind_;
    QString message_;
    double capsuleWidth_ = 0;
    double capsuleHeight_ = 28;
    int messageLines_ = 1;
    bool isCommandMode_ = false;
    double audioLevel_ = 0;
    bool showsTranscript_ = false;
    bool transcriptAbove_ = true;
    QString partialTranscript_;
    bool showsCancel_ = false;
    bool showsFinish_ = false;
};

} // namespace talvora
