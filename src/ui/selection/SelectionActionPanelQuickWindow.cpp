#include "ui/selection/SelectionActionPanelQuickWindow.h"

#include "Selection/SelectionActionPanelController.h"
#include "ui/overlays/OverlayQmlTypes.h"
#include "ui/overlays/OverlayWindowShape.h"
#include "ui/selection/SelectionActionPanelViewModel.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {
constexpr int kInitialWidth = 396;
constexpr int kInitialHeight = 260;
const QUrl kViewUrl(QStringLiteral("qrc:/ui/selection/SelectionActionPanelView.qml"));

// Layouts work out their sizes when polished; the whole tree is, so the root's size is final.
void polishTree(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) polishTree(child);
    item->ensurePolished();
}
} // namespace

SelectionActionPanelQuickWindow::SelectionActionPanelQuickWindow(const DesktopCompositing* compositing)
    // Like every overlay it refuses the keyboard focus and appears without being activated, so a click on
    // one of its buttons leaves the keyboard with the selection's application; a click into a text field
    // lifts that (see below).
    : view_(makeClickableOverlayView(compositing)) {
    view_->resize(kInitialWidth, kInitialHeight);
    // Declared to the window manager, so a tiling desktop that places it gives it room for its rows.
    view_->setMinimumSize(QSize(static_cast<int>(SelectionActionPanelController::kWidth),
                                static_cast<int>(SelectionActionPanelController::kMinimumHeight)));
    QObject::connect(&fade_, &QVariantAnimation::valueChanged, &fade_,
                     [this](const QVariant& value) { applyAlpha(value.toDouble()); });
}

SelectionActionPanelQuickWindow::~SelectionActionPanelQuickWindow() {
    fade_.stop();
    if (viewModel_) viewModel_->onKeyboardRequest = nullptr;
    if (view_) {
        view_->hide();
        // The view model goes with the view, after the view has let go of it.
        view_->deleteLater();
    }
}

void SelectionActionPanelQuickWindow::setContent(SelectionActionPanelModel& model) {
    if (!view_) return;
    QPointer<SelectionActionPanelViewModel> previous = viewModel_;
    viewModel_ = new SelectionActionPanelViewModel(model, view_);
    QPointer<QQuickView> view = view_;
    viewModel_->onKeyboardRequest = [view] {
        if (!view) return;
        if (view->flags() & Qt::WindowDoesNotAcceptFocus)
            view->setFlags(view->flags() & ~Qt::WindowDoesNotAcceptFocus);
        view->requestActivate();
    };
    // A fresh view for the new model: fields, scroll positions and the language menu start anew.
    view_->setSource(QUrl());
    view_->rootContext()->setContextProperty(QStringLiteral("panel"), viewModel_.data());
    view_->setSource(kViewUrl);
    // The window follows its content (a tab switch, the toast, the transforms unfolding) within the
    // panel's height limits, keeping its top left corner where it was placed.
    if (QQuickItem* root = view_->rootObject()) {
        QObject::connect(root, &QQuickItem::implicitHeightChanged, view_, [view, root] {
            if (!view || !view->isVisible()) return;
            const double height =
                std::max(SelectionActionPanelController::kMinimumHeight,
                         std::min(root->implicitHeight(), SelectionActionPanelController::kMaximumHeight));
            view->resize(view->width(), static_cast<int>(std::lround(height)));
        });
    }
    if (previous) {
        previous->onKeyboardRequest = nullptr;
        previous->deleteLater();
    }
}

SelectionActionPanelWindow::Size SelectionActionPanelQuickWindow::fittingSize() {
    QQuickItem* root = view_ ? view_->rootObject() : nullptr;
    if (!root) return {380, 260};
    polishTree(root);
    polishTree(root);
    return {root->implicitWidth(), root->implicitHeight()};
}

void SelectionActionPanelQuickWindow::setFrame(const ScreenRect& frame) {
    if (!view_) return;
    view_->setGeometry(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                       static_cast<int>(std::lround(frame.width)),
                       static_cast<int>(std::lround(frame.height)));
}

void SelectionActionPanelQuickWindow::applyAlpha(double alpha) {
    alpha_ = alpha;
    if (view_) view_->setOpacity(alpha);
}

void SelectionActionPanelQuickWindow::setAlpha(double alpha) {
    fade_.stop();
    applyAlpha(alpha);
}

void SelectionActionPanelQuickWindow::animateAlpha(double alpha, double seconds) {
    fade_.stop();
    fade_.setStartValue(alpha_);
    fade_.setEndValue(alpha);
    fade_.setDuration(static_cast<int>(std::lround(seconds * 1000)));
    fade_.start();
}

void SelectionActionPanelQuickWindow::orderFront() { orderOverlayFront(view_); }

void SelectionActionPanelQuickWindow::orderOut() {
    fade_.stop();
    if (view_) view_->hide();
}

} // namespace talvora
