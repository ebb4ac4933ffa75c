#include "ui/overlays/IslandQuickPanel.h"

#include "overlays/OverlayMotion.h"
#include "ui/overlays/IslandViewModel.h"
#include "ui/overlays/OverlayFrameClock.h"
#include "ui/overlays/OverlayQmlTypes.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {
const QUrl& islandViewUrl() {
    static const QUrl url(QStringLiteral("qrc:/ui/overlays/NotchIslandView.qml"));
    return url;
}

// The standard ease-in (a cubic Bézier through (0.42, 0) and (1, 1)), by the symmetry of ease-out.
double easeIn(double progress) { return 1 - OverlayMotion::easeOut(1 - progress); }
} // namespace

IslandQuickPanel::IslandQuickPanel(Scheduler& main, Pasteboard& pasteboard,
                                   const DesktopCompositing* compositing)
    : view_(
          makeOverlayView(compositing)) { // lets clicks through until the manager says the pointer is over it
    model_ = new IslandViewModel(main, pasteboard, view_);

    fadeTween_.setTimerType(Qt::PreciseTimer);
    fadeTween_.setInterval(OverlayFrameClock::tickMilliseconds);
    QObject::connect(&fadeTween_, &QTimer::timeout, &fadeTween_, [this] { stepFade(); });
}

IslandQuickPanel::~IslandQuickPanel() {
    fadeTween_.stop();
    if (model_) model_->detach();
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void IslandQuickPanel::mountContent(NotchIslandModel& model) {
    if (!view_ || !model_) return;
    model_->attach(model);
    if (mounted_) return;
    mounted_ = true;
    view_->setInitialProperties({{QStringLiteral("island"), QVariant::fromValue<QObject*>(model_.data())}});
    view_->setSource(islandViewUrl());
}

void IslandQuickPanel::prepare() { precompileOverlayView(islandViewUrl()); }

IslandViewModel* IslandQuickPanel::model() const { return model_; }

void IslandQuickPanel::setIgnoresMouseEvents(bool ignores) { setOverlayIgnoresMouseEvents(view_, ignores); }

void IslandQuickPanel::setFrame(const ScreenRect& frame) {
    frame_ = frame;
    if (!view_) return;
    const QRect rect = toQRect(frame);
    view_->setGeometry(rect);
    followOverlayInputRegion(view_, rect.size());
}

void IslandQuickPanel::applyAlpha(double alpha) {
    alpha_ = alpha;
    if (view_) view_->setOpacity(alpha);
}

void IslandQuickPanel::setAlpha(double alpha) {
    fadeTween_.stop();
    applyAlpha(std::clamp(alpha, 0.0, 1.0));
}

void IslandQuickPanel::animateAlpha(double alpha, double seconds, Curve curve) {
    fadeFrom_ = alpha_;
    fadeTo_ = std::clamp(alpha, 0.0, 1.0);
    fadeSeconds_ = std::max(seconds, 0.0);
    fadeCurve_ = curve;
    fadeClock_.start();
    fadeTween_.start();
    stepFade();
}

void IslandQuickPanel::stepFade() {
    const double seconds = static_cast<double>(fadeClock_.elapsed()) / 1000.0;
    const double progress = fadeSeconds_ > 0 ? std::min(1.0, seconds / fadeSeconds_) : 1.0;
    if (progress >= 1) fadeTween_.stop();
    double eased = progress;
    switch (fadeCurve_) {
    case Curve::EaseIn: eased = easeIn(progress); break;
    case Curve::EaseOut: eased = OverlayMotion::easeOut(progress); break;
    case Curve::EaseInOut: eased = OverlayMotion::easeInOut(progress); break;
    }
    applyAlpha(fadeFrom_ + (fadeTo_ - fadeFrom_) * eased);
}

void IslandQuickPanel::orderFront() { orderOverlayFront(view_); }

void IslandQuickPanel::close() {
    fadeTween_.stop();
    if (model_) model_->detach();
    if (view_) view_->hide();
}

} // namespace talvora
