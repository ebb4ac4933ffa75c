#include "platform/linux/QtApplicationShell.h"

#include "platform/linux/QtKeys.h"
#include "platform/linux/QtWindowsStepAside.h"
#include "platform/linux/QuickEnablementAccessible.h"
#include "platform/linux/X11ActivationToken.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QQuickWindow>
#include <QScreen>
#include <QShortcut>

#include <utility>

namespace talvora {

bool QtWindow::CloseWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) window.fireWillClose();
    return QObject::eventFilter(watched, event);
}

QtWindow::QtWindow(QtApplicationShell& shell, const WindowRequest& request)
    : shell_(shell), request_(request), view_(std::make_unique<QQuickView>()), closeWatcher_(*this) {
    QuickEnablementAccessible::install();
    view_->setTitle(QString::fromStdString(request.title));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    QSize size(static_cast<int>(request.contentWidth), static_cast<int>(request.contentHeight));
    if (request.resizable) {
        QSize minimum(static_cast<int>(request.minimumWidth), static_cast<int>(request.minimumHeight));
        // On a screen smaller than the window, it opens as large as the screen lets it; on one smaller
        // than even its minimum (a laptop at 200 %), it fits the screen all the same and its content
        // scrolls.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize available = screen->availableGeometry().size();
            minimum = minimum.boundedTo(available);
            size = size.boundedTo(available).expandedTo(minimum);
        }
        view_->setMinimumSize(minimum);
    }
    view_->resize(size);
    if (!request.resizable) {
        // Fixed: neither larger nor smaller than its content.
        view_->setMinimumSize(view_->size());
        view_->setMaximumSize(view_->size());
    }
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (request.closable) flags |= Qt::WindowCloseButtonHint;
    if (request.miniaturizable) flags |= Qt::WindowMinimizeButtonHint;
    if (request.resizable) flags |= Qt::WindowMaximizeButtonHint;
    view_->setFlags(flags);
    view_->installEventFilter(&closeWatcher_);
    QObject::connect(view_.get(), &QWindow::activeChanged, view_.get(), [this] {
        if (view_->isActive()) shell_.windowBecameKey.emit();
    });
    // When a window the user asked for is first on screen, for the launch's timing.
    QObject::connect(view_.get(), &QQuickWindow::frameSwapped, view_.get(), [this] {
        if (std::exchange(firstFramePending_, false))
            shell_.log_.info("window \"%s\": first frame", request_.title.c_str());
    });
    if (shell_.provider_) shell_.provider_(*view_, request_);
}

QtWindow::~QtWindow() = default;

bool QtWindow::isVisible() const { return view_->isVisible(); }

void QtWindow::center() {
    QScreen* screen = view_->screen() ? view_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect available = screen->availableGeometry();
    view_->setPosition(available.center() - QPoint(view_->width() / 2, view_->height() / 2));
}

void QtWindow::makeKeyAndOrderFront() {
    if (!view_->isVisible()) firstFramePending_ = true;
    QtWindowsStepAside::broughtFrontOnRequest(view_.get());
    view_->show();
    view_->raise();
    view_->requestActivate();
}

void QtWindow::fireWillClose() {
    if (auto handler = std::exchange(willClose_, nullptr)) handler();
}

void QtWindow::close() {
    fireWillClose();
    view_->hide();
}

void QtWindow::setWillClose(std::function<void()> handler) { willClose_ = std::move(handler); }

void QtWindow::installShortcuts(const Menu& menu) {
    for (QShortcut* s : shortcuts_) delete s;
    shortcuts_.clear();
    std::function<void(const Menu&)> walk = [&](const Menu& m) {
        for (const auto& item : m.items) {
            if (item.submenu) walk(*item.submenu);
            if (!item.keyEquivalent || item.isSeparator) continue;
            std::function<void()> handler;
            if (item.action)
                handler = item.action;
            else if (item.standardAction == StandardAction::Terminate ||
                     item.standardAction == StandardAction::Hide ||
                     item.standardAction == StandardAction::HideOthers)
                handler = [this, action = item.standardAction] { shell_.performStandardAction(action); };
            if (!handler) continue; // editing keys belong to the focused text control
            auto* shortcut = new QShortcut(qtKeySequence(*item.keyEquivalent), view_.get());
            QObject::connect(shortcut, &QShortcut::activated, view_.get(), handler);
            shortcuts_.push_back(shortcut);
        }
    };
    walk(menu);
}

QtApplicationShell::QtApplicationShell(ContentProvider provider) : provider_(std::move(provider)) {
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) didBecomeActive.emit();
    });
}

QtApplicationShell::~QtApplicationShell() = default;

void QtApplicationShell::activateIgnoringOtherApps() {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (auto window = it->lock(); window && window->isVisible()) {
            const std::string token = std::exchange(activationToken_, {});
            if (!token.empty()) {
                // A window on the X server carries the token itself; Qt's Wayland windows take it from the
                // environment when they ask to be activated.
                auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
                if (x11 && x11->display()) {
                    if (X11ActivationToken::apply(x11->display(), window->view()->winId(), token))
                        log_.info("the launch's activation token goes with \"%s\"",
                                  window->request().title.c_str());
                } else {
                    qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
                }
            }
            QtWindowsStepAside::broughtFrontOnRequest(window->view());
            window->view()->requestActivate();
            return;
        }
    }
}

void QtApplicationShell::useActivationToken(std::string token) {
    if (!activationToken_.empty() && activationToken_ != token) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 && x11->display() && X11ActivationToken::end(x11->display(), 0, activationToken_))
            log_.info("the launch showed no window: its launch feedback ends");
    }
    activationToken_ = std::move(token);
}

void QtApplicationShell::terminate() { QCoreApplication::quit(); }

void QtApplicationShell::hide() {
    for (auto& weak : windows_)
        if (auto window = weak.lock(); window && window->isVisible()) window->view()->showMinimized();
}

void QtApplicationShell::hideOtherApplications() {
    log_.info("hiding other applications is not offered by this desktop");
}

void QtApplicationShell::orderFrontAboutPanel() {
    QMessageBox::about(nullptr, QApplication::applicationDisplayName(), QString::fromStdString(aboutText));
}

void QtApplicationShell::performStandardAction(StandardAction action) {
    switch (action) {
    case StandardAction::Terminate: terminate(); break;
    case StandardAction::Hide: hide(); break;
    case StandardAction::HideOthers: hideOtherApplications(); break;
    case StandardAction::AboutPanel: orderFrontAboutPanel(); break;
    default: break;
    }
}

std::shared_ptr<Window> QtApplicationShell::makeWindow(const WindowRequest& request) {
    auto window = std::make_shared<QtWindow>(*this, request);
    if (mainMenu_) window->installShortcuts(*mainMenu_);
    std::erase_if(windows_, [](const std::weak_ptr<QtWindow>& w) { return w.expired(); });
    windows_.push_back(window);
    return window;
}

bool QtApplicationShell::hasVisibleWindows() const {
    for (const auto& weak : windows_)
        if (auto window = weak.lock(); window && window->isVisible()) return true;
    return false;
}

void QtApplicationShell::setMainMenu(const Menu& menu) {
    mainMenu_ = menu;
    for (auto& weak : windows_)
        if (auto window = weak.lock()) window->installShortcuts(menu);
    mainMenuChanged.emit();
}

} // namespace talvora
