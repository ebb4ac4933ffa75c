#pragma once

#include "overlays/OverlayMotion.h"
#include "overlays/PillIndicators.h"
#include "ui/overlays/FrameClockItem.h"

#include <QColor>

#include <array>
#include <deque>

namespace talvora {

// The pill's nine-bar level meter. Each bar follows the level on its own spring (the centre bar first
// and fastest) and, with the activity pulse, a small ripple runs over the bars on the shared frame
// clock. A new level only repaints this item.
class PillWaveformItem : public FrameClockItem {
    Q_OBJECT
    Q_PROPERTY(double audioLevel READ audioLevel WRITE setAudioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool showsActivityPulse READ showsActivityPulse WRITE setShowsActivityPulse NOTIFY
                   showsActivityPulseChanged)
    Q_PROPERTY(double barMaxHeight READ barMaxHeight WRITE setBarMaxHeight NOTIFY barMaxHeightChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit PillWaveformItem(QQuickItem* parent = nullptr);

    double audioLevel() const { return level_; }
    void setAudioLevel(double level);
    bool showsActivityPulse() const { return pulse_; }
    void setShowsActivityPulse(bool pulse);
    double barMaxHeight() const { return barMaxHeight_; }
    void setBarMaxHeight(double height);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    // The bar as drawn now (for checks).
    Q_INVOKABLE double barHeight(int index) const;
    Q_INVOKABLE double barWidth() const { return PillWaveform::barWidth(barMaxHeight_); }
    Q_INVOKABLE bool animating() const { return isAnimating(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void audioLevelChanged();
    void showsActivityPulseChanged();
    void barMaxHeightChanged();
    void colorChanged();

protected:
    bool wantsAnimation() const override { return pulse_; }
    bool advance() override;

private:
    double targetLevel(int index, double time) const;
    double amplitude(int index) const;

    double level_ = 0;
    bool pulse_ = false;
    double barMaxHeight_ = 12;
    QColor color_ = Qt::white;
    // Each bar's spring-smoothed level.
    std::array<Spring::Motion, PillWaveform::barCount> bars_{};
    // Recent level changes at their frame times, so that each bar takes them up after its delay.
    struct Change {
        double time;
        double level;
    };
    std::deque<Change> changes_;
    double settledLevel_ = 0;
    double lastStep_ = 0;
    bool stepped_ = false;
};

} // namespace talvora
