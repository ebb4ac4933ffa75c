#include "ui/overlays/PillWaveformItem.h"

#include <QPainter>

#include <algorithm>

namespace talvora {

namespace {
// The longest delay of a bar behind the level (the outermost ones).
const double kLongestDelay = PillWaveform::levelDelay(0);
// Steps longer than this (a stall of the event loop) are taken as this, not as a jump.
constexpr double kLongestStep = 0.1;
// Levels kept while the clock has not taken them up (far more than arrive between two ticks).
constexpr size_t kMostChanges = 64;
} // namespace

PillWaveformItem::PillWaveformItem(QQuickItem* parent) : FrameClockItem(parent) {}

void PillWaveformItem::setAudioLevel(double level) {
    if (level == level_) return;
    level_ = level;
    if (pulse_ && isAnimating()) {
        // Taken up by the bars' springs on the clock's next tick, which repaints: a level arriving
        // with every audio chunk never draws more often than the clock.
        changes_.push_back({frameTime(), level});
        if (changes_.size() > kMostChanges) {
            settledLevel_ = changes_.front().level;
            changes_.pop_front();
        }
    } else {
        // Still bars show the level as it is.
        changes_.clear();
        settledLevel_ = level;
        for (auto& bar : bars_) bar = {level, 0};
        update();
    }
    Q_EMIT audioLevelChanged();
}

void PillWaveformItem::setShowsActivityPulse(bool pulse) {
    if (pulse == pulse_) return;
    pulse_ = pulse;
    updateSubscription();
    Q_EMIT showsActivityPulseChanged();
}

void PillWaveformItem::setBarMaxHeight(double height) {
    if (height == barMaxHeight_) return;
    barMaxHeight_ = height;
    Q_EMIT barMaxHeightChanged();
    update();
}

void PillWaveformItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

double PillWaveformItem::targetLevel(int index, double time) const {
    double level = settledLevel_;
    const double delay = PillWaveform::levelDelay(index);
    for (const Change& change : changes_) {
        if (change.time + delay > time) break;
        level = change.level;
    }
    return level;
}

bool PillWaveformItem::advance() {
    const double now = frameTime();
    const double step = stepped_ ? std::clamp(now - lastStep_, 0.0, kLongestStep) : 0.0;
    stepped_ = true;
    lastStep_ = now;
    for (int i = 0; i < PillWaveform::barCount; ++i) {
        auto& bar = bars_[static_cast<size_t>(i)];
        bar = PillWaveform::levelSpring(i).step(bar, targetLevel(i, now), step);
    }
    // Changes every bar has taken up are settled.
    while (!changes_.empty() && changes_.front().time + kLongestDelay <= now) {
        settledLevel_ = changes_.front().level;
        changes_.pop_front();
    }
    return true;
}

double PillWaveformItem::amplitude(int index) const {
    if (!pulse_) return PillWaveform::barAmplitude(index, level_, std::nullopt);
    return PillWaveform::barAmplitude(index, bars_[static_cast<size_t>(index)].value, frameTime());
}

double PillWaveformItem::barHeight(int index) const {
    if (index < 0 || index >= PillWaveform::barCount) return 0;
    return PillWaveform::barHeight(amplitude(index), barMaxHeight_);
}

void PillWaveformItem::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    const double w = PillWaveform::barWidth(barMaxHeight_);
    double x = (width() - PillWaveform::rowWidth(barMaxHeight_)) / 2;
    for (int i = 0; i < PillWaveform::barCount; ++i) {
        const double h = barHeight(i);
        painter->drawRoundedRect(QRectF(x, (height() - h) / 2, w, h), w / 2, w / 2);
        x += w + PillWaveform::barSpacing;
    }
}

} // namespace talvora
