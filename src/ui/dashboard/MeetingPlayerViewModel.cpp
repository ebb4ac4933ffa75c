#include "ui/dashboard/MeetingPlayerViewModel.h"

#include "Meetings/MeetingAudioController.h"
#include "ui/dashboard/MeetingText.h"

#include <algorithm>
#include <cmath>

namespace talvora {

namespace meetingWaveformLayout {

std::vector<Bar> bars(const std::vector<float>& samples, double progress, double width, double height) {
    std::vector<Bar> out;
    if (!(width > 0) || !(height > 0)) return out;
    const std::vector<float> placeholder(samples.empty() ? kPlaceholderBars : 0, kPlaceholderHeight);
    const auto& heights = samples.empty() ? placeholder : samples;
    const double step = width / static_cast<double>(heights.size());
    const double barWidth = std::max(1.4, 0.62 * step);
    const double inset = (step - barWidth) / 2;
    const double middle = height / 2;
    const double playhead = (std::isfinite(progress) ? progress : 0) * width;
    out.reserve(heights.size());
    for (size_t i = 0; i < heights.size(); ++i) {
        const double x = static_cast<double>(i) * step + inset;
        const double h = std::max(2.0, static_cast<double>(heights[i]) * (height - 4));
        out.push_back({x, middle - h / 2, barWidth, h, playhead >= x});
    }
    return out;
}

std::optional<double> seekFraction(double x, double width) {
    if (!(width > 0)) return std::nullopt;
    const double fraction = x / width;
    if (!(fraction > 0)) return 0.0;
    return std::min(1.0, fraction);
}

} // namespace meetingWaveformLayout

MeetingPlayerViewModel::MeetingPlayerViewModel(MeetingAudioController& controller, QObject* parent)
    : QObject(parent), controller_(controller), shownSamples_(controller.state().samples) {
    controller_.setOnChange([this] { controllerChanged(); });
}

MeetingPlayerViewModel::~MeetingPlayerViewModel() { controller_.setOnChange(nullptr); }

void MeetingPlayerViewModel::controllerChanged() {
    // The waveform changes once per load; the position every few milliseconds while playing.
    if (controller_.state().samples != shownSamples_) {
        shownSamples_ = controller_.state().samples;
        Q_EMIT samplesChanged();
    }
    Q_EMIT changed();
}

bool MeetingPlayerViewModel::loading() const { return controller_.state().isLoading; }
bool MeetingPlayerViewModel::hasAudio() const { return controller_.state().hasAudio; }
bool MeetingPlayerViewModel::playing() const { return controller_.state().isPlaying; }

QString MeetingPlayerViewModel::playSymbol() const {
    return playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString MeetingPlayerViewModel::playTooltip() const {
    return playing() ? QStringLiteral("Pause") : QStringLiteral("Play");
}

QString MeetingPlayerViewModel::timeText() const {
    const auto& state = controller_.state();
    return QString::fromStdString(mmss(state.currentTime) + " / " + mmss(state.duration));
}

double MeetingPlayerViewModel::progress() const { return controller_.progress(); }

QList<qreal> MeetingPlayerViewModel::samples() const {
    QList<qreal> out;
    if (shownSamples_.empty()) {
        out.fill(meetingWaveformLayout::kPlaceholderHeight, meetingWaveformLayout::kPlaceholderBars);
        return out;
    }
    out.reserve(static_cast<qsizetype>(shownSamples_.size()));
    for (float sample : shownSamples_) out.push_back(sample);
    return out;
}

QString MeetingPlayerViewModel::statusSymbol() const {
    return loading() ? QStringLiteral("waveform") : QStringLiteral("speaker.slash");
}

QString MeetingPlayerViewModel::statusText() const {
    const auto& state = controller_.state();
    if (state.isLoading) return QStringLiteral("Loading audio\u2026");
    if (state.unavailableReason) return QString::fromStdString(*state.unavailableReason);
    return QStringLiteral("Audio unavailable");
}

QString MeetingPlayerViewModel::scrubberName() const { return QStringLiteral("Audio scrubber"); }

QList<qreal> MeetingPlayerViewModel::bars(qreal width, qreal height) const {
    const auto laid = meetingWaveformLayout::bars(shownSamples_, progress(), width, height);
    QList<qreal> out;
    out.reserve(static_cast<qsizetype>(laid.size() * 5));
    for (const auto& bar : laid) {
        out.append({bar.x, bar.y, bar.width, bar.height, bar.played ? 1.0 : 0.0});
    }
    return out;
}

void MeetingPlayerViewModel::togglePlay() { controller_.togglePlay(); }

void MeetingPlayerViewModel::seek(qreal fraction) { controller_.seek(fraction); }

void MeetingPlayerViewModel::seekAt(qreal x, qreal width) {
    if (const auto fraction = meetingWaveformLayout::seekFraction(x, width)) controller_.seek(*fraction);
}

} // namespace talvora
