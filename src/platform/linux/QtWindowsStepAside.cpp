#include "platform/linux/QtWindowsStepAside.h"

#include "foundation/Log.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>

namespace talvora {

namespace {
// Qt's window property for a window shown without being activated.
constexpr const char* kShowWithoutActivating = "_q_showWithoutActivating";

// Every instance, for broughtFrontOnRequest(). Main thread only.
std::vector<QtWindowsStepAside*>& instances() {
    static std::vector<QtWindowsStepAside*> all;
    return all;
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: return true;
    default: return false;
    }
}
} // namespace

// Sees the user's presses and keys on our windows: a window the user works in took the keyboard by the
// user's hand.
class QtWindowsStepAside::Settling final : public QObject {
public:
    explicit Settling(QtWindowsStepAside& owner) : owner_(owner) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (isUserInput(event->type())) owner_.settling_.clear();
        return false;
    }

private:
    QtWindowsStepAside& owner_;
};

QtWindowsStepAside::QtWindowsStepAside(std::chrono::milliseconds settle) {
    instances().push_back(this);
    settled_.setSingleShot(true);
    settled_.setInterval(settle);
    QObject::connect(&settled_, &QTimer::timeout, &context_, [this] { settling_.clear(); });
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        filter_ = std::make_unique<Settling>(*this);
        application->installEventFilter(filter_.get());
        QObject::connect(application, &QGuiApplication::focusWindowChanged, &context_,
                         [this](QWindow* window) { handedTheKeyboard(window); });
    }
}

QtWindowsStepAside::~QtWindowsStepAside() {
    std::erase(instances(), this);
    if (auto* application = QCoreApplication::instance(); filter_ && application)
        application->removeEventFilter(filter_.get());
}

void QtWindowsStepAside::stepAside() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) stepAside(window);
}

void QtWindowsStepAside::stepAside(QWindow* window) {
    if (!window || !window->isVisible()) return;
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog) return;
    if (window->flags().testFlag(Qt::WindowStaysOnTopHint)) return;
    hidden_.emplace_back(window);
    window->hide();
}

void QtWindowsStepAside::showWithoutActivating(QWindow* window) {
    // Back on the screen, but not in front of the field the user went on typing in: a window shown again
    // would otherwise take the keyboard from it (the window manager honours this for windows on the X
    // server, which ours are, on Wayland desktops too).
    window->setProperty(kShowWithoutActivating, true);
    window->show();
    window->setProperty(kShowWithoutActivating, QVariant());
}

void QtWindowsStepAside::comeBack() {
    settling_.clear();
    for (auto& window : hidden_) {
        // Shown again meanwhile at the user's request: where it is now is theirs.
        if (!window || window->isVisible()) continue;
        showWithoutActivating(window);
        settling_.push_back(window);
    }
    hidden_.clear();
    if (!settling_.empty()) settled_.start();
}

void QtWindowsStepAside::broughtFrontOnRequest(QWindow* window) {
    for (QtWindowsStepAside* aside : instances()) {
        std::erase(aside->hidden_, window);
        std::erase(aside->settling_, window);
    }
}

void QtWindowsStepAside::handedTheKeyboard(QWindow* window) {
    if (!window) return;
    const auto found = std::find(settling_.begin(), settling_.end(), window);
    if (found == settling_.end()) return;
    // Once only: the dialog is gone by now, so the window manager gives the keyboard to the window below
    // ours, and shows ours again behind it.
    settling_.erase(found);
    Logger("Focus").info("our window \"%s\" got the keyboard as it came back; it steps aside once more",
                         window->title().toStdString().c_str());
    window->hide();
    QTimer::singleShot(0, &context_, [window = QPointer<QWindow>(window)] {
        if (window && !window->isVisible()) showWithoutActivating(window);
    });
}

} // namespace talvora
