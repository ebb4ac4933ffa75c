#include "ui/overlays/MeetingOverlayQuickPanel.h"

#include "ui/overlays/OverlayQmlTypes.h"
#include "ui/overlays/OverlayWindowShape.h"
#include "ui/settings/ApplicationIconProvider.h"
#include "ui/settings/ShortcutsInputSettingsModel.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRectF>
#include <QScreen>
#include <QSurfaceFormat>

#include <cmath>

namespace talvora {

namespace {
const QUrl kViewUrl(QStringLiteral("qrc:/ui/overlays/MeetingOverlayView.qml"));
const QUrl kMenuUrl(QStringLiteral("qrc:/ui/overlays/MeetingScopeMenu.qml"));

QQuickView* makeClickableView(const DesktopCompositing* compositing, MeetingOverlayViewModel* model,
                              const QUrl& source) {
    QQuickView* view = makeClickableOverlayView(compositing);
    QQmlEngine* engine = view->engine();
    if (!engine->imageProvider(QString::fromUtf8(kApplicationIconProvider)))
        engine->addImageProvider(QString::fromUtf8(kApplicationIconProvider), new ApplicationIconProvider);
    view->rootContext()->setContextProperty(QStringLiteral("meetingOverlay"), model);
    view->setSource(source);
    return view;
}
} // namespace

MeetingOverlayQuickPanel::MeetingOverlayQuickPanel(const DesktopCompositing* compositing,
                                                   MeetingOverlayViewModel::IconLookup iconLookup)
    : compositing_(compositing) {
    model_ = new MeetingOverlayViewModel(std::move(iconLookup));
    view_ = makeClickableView(compositing, model_, kViewUrl);
    model_->setParent(view_);
    model_->setHoverHandler([this](bool inside) {
        if (auto handler = onHoverChange) handler(inside);
    });
    QObject::connect(model_, &MeetingOverlayViewModel::scopeMenuRequested, view_,
                     [this](double x, double y) { showScopeMenu(x, y); });
    QObject::connect(model_, &MeetingOverlayViewModel::scopeMenuOpenChanged, view_, [this] {
        if (model_ && !model_->scopeMenuOpen()) hideScopeMenu();
    });

    QObject::connect(&fade_, &QVariantAnimation::valueChanged, &fade_, [this](const QVariant& value) {
        alpha_ = value.toDouble();
        if (view_) view_->setOpacity(alpha_);
    });
    move_.setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(&move_, &QVariantAnimation::valueChanged, &move_, [this](const QVariant& value) {
        const QRectF r = value.toRectF();
        applyFrame({r.x(), r.y(), r.width(), r.height()});
    });
}

MeetingOverlayQuickPanel::~MeetingOverlayQuickPanel() {
    fade_.stop();
    move_.stop();
    if (model_) {
        // Nothing the view still does may reach the manager through this panel.
        model_->setHoverHandler(nullptr);
        model_->setActions({});
    }
    if (menuView_) {
        menuView_->hide();
        menuView_->deleteLater();
    }
    if (view_) {
        view_->hide();
        view_->deleteLater();
    }
}

void MeetingOverlayQuickPanel::setActions(MeetingOverlayActions actions) {
    if (model_) model_->setActions(std::move(actions));
}

void MeetingOverlayQuickPanel::setState(const MeetingOverlayState& state) {
    if (model_) model_->setState(state);
}

void MeetingOverlayQuickPanel::applyFrame(const ScreenRect& frame) {
    if (!view_) return;
    view_->setGeometry(toQRect(frame));
}

void MeetingOverlayQuickPanel::setFrame(const ScreenRect& frame) {
    move_.stop();
    frame_ = frame;
    applyFrame(frame);
}

void MeetingOverlayQuickPanel::animateFrame(const ScreenRect& frame, double seconds) {
    move_.stop();
    const ScreenRect from = frame_;
    frame_ = frame;
    move_.setStartValue(QRectF(from.x, from.y, from.width, from.height));
    move_.setEndValue(QRectF(frame.x, frame.y, frame.width, frame.height));
    move_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    move_.start();
}

void MeetingOverlayQuickPanel::setAlpha(double alpha) {
    fade_.stop();
    alpha_ = alpha;
    if (view_) view_->setOpacity(alpha);
}

void MeetingOverlayQuickPanel::animateAlpha(double alpha, double seconds) {
    fade_.stop();
    fade_.setStartValue(alpha_);
    fade_.setEndValue(alpha);
    fade_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade_.setEasingCurve(QEasingCurve::OutCubic);
    fade_.start();
}

void MeetingOverlayQuickPanel::orderFront() { orderOverlayFront(view_); }

void MeetingOverlayQuickPanel::close() {
    fade_.stop();
    move_.stop();
    hideScopeMenu();
    if (view_) view_->hide();
}

void MeetingOverlayQuickPanel::showScopeMenu(double globalX, double globalY) {
    if (!model_) return;
    if (!menuView_) {
        menuView_ = makeClickableView(compositing_, model_, kMenuUrl);
        QObject::connect(view_, &QObject::destroyed, menuView_, &QObject::deleteLater);
    }
    QQuickItem* root = menuView_->rootObject();
    const int width = root ? static_cast<int>(std::ceil(root->implicitWidth())) : 340;
    const int height = root ? static_cast<int>(std::ceil(root->implicitHeight())) : 160;
    // Under the button, right edges aligned; above it where the display has no room below.
    QRect frame(static_cast<int>(std::lround(globalX)) - width, static_cast<int>(std::lround(globalY)) + 4,
                width, height);
    if (QScreen* screen = view_ ? view_->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        if (frame.bottom() > available.bottom() && view_) frame.moveBottom(view_->geometry().top() - 4);
        frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() - width)));
    }
    menuView_->setGeometry(frame);
    orderOverlayFront(menuView_);
}

void MeetingOverlayQuickPanel::hideScopeMenu() {
    if (menuView_) menuView_->hide();
    if (model_) model_->closeScopeMenu();
}

} // namespace talvora
