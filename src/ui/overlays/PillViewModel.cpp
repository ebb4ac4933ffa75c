#include "ui/overlays/PillViewModel.h"
#include "ui/QtText.h"

#include "overlays/OverlayMotion.h"
#include "overlays/PillLayout.h"
#include "overlays/PillMetrics.h"
#include "ui/overlays/OverlayQmlTypes.h"

#include <QRectF>

#include <cmath>

namespace talvora {

namespace {
int milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000)); }

template <class T, class Signal> void assign(T& field, const T& value, PillViewModel* model, Signal signal) {
    if (field == value) return;
    field = value;
    Q_EMIT(model->*signal)();
}
} // namespace

PillViewModel::PillViewModel(QObject* parent) : QObject(parent) {}

void PillViewModel::attach(RecordingOverlayState& state, PillActions actions) {
    detach();
    state_ = &state;
    actions_ = std::move(actions);
    auto& s = state;
    // The level changes with every chunk of audio: it touches nothing else.
    connections_.push_back(s.audioLevel.observe([this](const float& level) {
        assign(audioLevel_, static_cast<double>(level), this, &PillViewModel::audioLevelChanged);
    }));
    auto refreshing = [this](const auto&) { refresh(); };
    connections_.push_back(s.phase.observe(refreshing));
    connections_.push_back(s.recordingTriggerMode.observe(refreshing));
    connections_.push_back(s.isCommandMode.observe(refreshing));
    connections_.push_back(s.errorMessage.observe(refreshing));
    connections_.push_back(s.pillHovering.observe(refreshing));
    connections_.push_back(s.feedbackKind.observe(refreshing));
    connections_.push_back(s.toastWraps.observe(refreshing));
    connections_.push_back(s.partialTranscript.observe(refreshing));
    audioLevel_ = state.audioLevel();
    refresh();
    Q_EMIT audioLevelChanged();
}

void PillViewModel::detach() {
    connections_.clear();
    state_ = nullptr;
    actions_ = {};
}

void PillViewModel::refresh() {
    if (!state_) return;
    const RecordingOverlayState& s = *state_;
    const PillContent content = PillLayout::content(s);
    const QString kind = toQString(rawValue(content.kind));
    const QString message = QString::fromStdString(content.message);
    if (kind != contentKind_ || message != message_) {
        contentKind_ = kind;
        message_ = message;
        Q_EMIT contentChanged();
    }
    assign(phase_, toQString(rawValue(s.phase())), this, &PillViewModel::phaseChanged);
    const double width = PillMetrics::capsuleWidth(s), height = PillMetrics::capsuleHeightFor(s);
    const int lines = static_cast<int>(PillMetrics::toastLines(s));
    if (width != capsuleWidth_ || height != capsuleHeight_ || lines != messageLines_) {
        capsuleWidth_ = width;
        capsuleHeight_ = height;
        messageLines_ = lines;
        Q_EMIT capsuleWidthChanged();
    }
    assign(isCommandMode_, s.isCommandMode(), this, &PillViewModel::isCommandModeChanged);
    const bool shows = PillMetrics::showsTranscript(s);
    if (shows != showsTranscript_ || s.transcriptAbove != transcriptAbove_) {
        showsTranscript_ = shows;
        transcriptAbove_ = s.transcriptAbove;
        Q_EMIT transcriptLayoutChanged();
    }
    assign(partialTranscript_, QString::fromStdString(s.partialTranscript()), this,
           &PillViewModel::partialTranscriptChanged);
    const bool cancel = PillLayout::showsCancelControl(s), finish = PillLayout::showsFinishControl(s);
    if (cancel != showsCancel_ || finish != showsFinish_) {
        showsCancel_ = cancel;
        showsFinish_ = finish;
        Q_EMIT controlsChanged();
    }
}

QString PillViewModel::discardToolTip() const { return QString::fromUtf8(PillLayout::discardToolTip); }
QString PillViewModel::finishToolTip() const { return QString::fromUtf8(PillLayout::finishToolTip); }
QString PillViewModel::updateLabel() const { return QString::fromUtf8(PillLayout::updateAvailableText); }
double PillViewModel::messageLineHeight() { return PillMetrics::toastLineHeight; }
int PillViewModel::phaseDuration() const { return milliseconds(OverlayMotion::phase.settlingSeconds()); }
int PillViewModel::revealDuration() const { return milliseconds(OverlayMotion::reveal.settlingSeconds()); }
int PillViewModel::resizeDuration() const { return milliseconds(OverlayMotion::resizeSeconds); }

void PillViewModel::cancel() {
    if (auto action = actions_.onCancelPressed) action();
}

void PillViewModel::finish() {
    if (auto action = actions_.onStopButtonPressed) action();
}

void PillViewModel::openUpdate() {
    if (auto action = actions_.onUpdateOverlayPressed) action();
}

void PillViewModel::showToolTip(const QString& text, double x, double y, double width, double height) {
    showOverlayToolTip(text, QRectF(x, y, width, height).toAlignedRect());
}

void PillViewModel::hideToolTip() { hideOverlayToolTip(); }

} // namespace talvora
