#include "ui/overlays/PillQuickPanel.h"

#include "overlays/OverlayMotion.h"
#include "ui/overlays/OverlayFrameClock.h"
#include "ui/overlays/OverlayQmlTypes.h"
#include "ui/overlays/PillViewModel.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {
const QUrl& pillViewUrl() {
    static const QUrl url(QStringLiteral("qrc:/ui/overlays/FloatingPillView.qml"));
    return url;
}

int mix(int from, int to, double progress) {
    return static_cast<int>(std::lround(from + (to - from) * progress));
}
} // namespace

PillQuickPanel::PillQuickPanel(const DesktopCompositing* compositing)
    : view_(makeOverlayView(compositing)) { // lets clicks through until told otherwise
    model_ = new PillViewModel(view_);

    for (QTimer* tween : {&frameTween_, &fadeTween_}) {
        tween->setTimerType(Qt::PreciseTimer);
        tween->setInterval(OverlayFrameClock::tickMilliseconds);
    }
    QObject::connect(&frameTween_, &QTimer::timeout, &frameTween_, [this] { stepFrame(); });
    QObject::connect(&fadeTween_, &QTimer::timeout, &fadeTween_, [this] { stepFade(); });
}

PillQuickPanel::~PillQuickPanel() {
    frameTween_.stop();
    fadeTween_.stop();
    if (model_) model_->detach();
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void PillQuickPanel::mountContent(RecordingOverlayState& state, PillActions actions) {
    if (!view_ || !model_) return;
    model_->attach(state, std::move(actions));
    if (mounted_) return;
    mounted_ = true;
    view_->setInitialProperties({{QStringLiteral("pill"), QVariant::fromValue<QObject*>(model_.data())}});
    view_->setSource(pillViewUrl());
}

void PillQuickPanel::prepare() { precompileOverlayView(pillViewUrl()); }

PillViewModel* PillQuickPanel::model() const { return model_; }

bool PillQuickPanel::hasContent() const {
    return view_ && view_->rootObject() && model_ && model_->isAttached();
}

void PillQuickPanel::setIgnoresMouseEvents(bool ignores) { setOverlayIgnoresMouseEvents(view_, ignores); }

void PillQuickPanel::setFrame(const ScreenRect& frame, bool animated) {
    if (!view_) return;
    target_ = toQRect(frame);
    if (!animated || !view_->isVisible() || view_->geometry() == target_) {
        frameTween_.stop();
        view_->setGeometry(target_);
        // Hovered, the pill widens to its buttons: they must take the clicks too.
        followOverlayInputRegion(view_, target_.size());
    } else {
        from_ = view_->geometry();
        frameClock_.start();
        if (!frameTween_.isActive()) frameTween_.start();
        stepFrame();
    }
    if (model_) model_->refreshLayout();
}

void PillQuickPanel::stepFrame() {
    const double seconds = static_cast<double>(frameClock_.elapsed()) / 1000.0;
    const double progress = OverlayMotion::easeInOut(seconds / OverlayMotion::resizeSeconds);
    const bool done = seconds >= OverlayMotion::resizeSeconds;
    if (done) frameTween_.stop();
    view_->setGeometry(QRect(mix(from_.x(), target_.x(), progress), mix(from_.y(), target_.y(), progress),
                             mix(from_.width(), target_.width(), progress),
                             mix(from_.height(), target_.height(), progress)));
    // The input region follows once the size settles, not at every frame on the way.
    if (done) followOverlayInputRegion(view_, target_.size());
}

void PillQuickPanel::applyAlpha(double alpha) {
    alpha_ = alpha;
    if (view_) view_->setOpacity(alpha);
}

void PillQuickPanel::setAlpha(double alpha) {
    fadeTween_.stop();
    applyAlpha(alpha);
}

void PillQuickPanel::fadeIn(double seconds) {
    fadeFrom_ = alpha_;
    fadeSeconds_ = std::max(seconds, 0.0);
    fadeClock_.start();
    fadeTween_.start();
    stepFade();
}

void PillQuickPanel::stepFade() {
    const double seconds = static_cast<double>(fadeClock_.elapsed()) / 1000.0;
    const double progress = fadeSeconds_ > 0 ? std::min(1.0, seconds / fadeSeconds_) : 1.0;
    if (progress >= 1) fadeTween_.stop();
    applyAlpha(fadeFrom_ + (1 - fadeFrom_) * OverlayMotion::easeOut(progress));
}

void PillQuickPanel::orderFront() { orderOverlayFront(view_); }

void PillQuickPanel::close() {
    frameTween_.stop();
    fadeTween_.stop();
    if (model_) model_->detach();
    if (view_) view_->hide();
}

} // namespace talvora
