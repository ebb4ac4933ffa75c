#pragma once

// Helpers for tests that run a Qt event loop (header only: shared by the Linux-layer and view tests).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMouseEvent>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable failure messages for the Qt values the tests compare.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QSize& size, std::ostream* os) { *os << size.width() << "x" << size.height(); }
inline void PrintTo(const QKeySequence& key, std::ostream* os) {
    *os << '"' << key.toString(QKeySequence::PortableText).toStdString() << '"';
}

namespace talvora::testing {

// Runs the event loop until `done` holds; false when `limit` of real time passes first. The limit only
// guards against a hang: assertions are about what happened, never about how long it took.
template <class Predicate>
bool processEventsUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the waiting loop now and then so the deadline is looked at even when nothing else happens.
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (clock.elapsed() >= limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The first item named `name` in the tree under `root` (itself included), depth first; null when none.
inline QQuickItem* findNamedItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findNamedItem(child, name)) return found;
    return nullptr;
}

// The items under `root` (itself included) that `match` accepts, added to `found` depth first.
inline void collectItems(QQuickItem* root, const std::function<bool(QQuickItem*)>& match,
                         std::vector<QQuickItem*>& found) {
    if (match(root)) found.push_back(root);
    for (QQuickItem* child : root->childItems()) collectItems(child, match, found);
}

// The items under `root` (itself included) named `name`, added to `found` depth first.
inline void findNamedItems(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& found) {
    collectItems(root, [&name](QQuickItem* item) { return item->objectName() == name; }, found);
}

// The items under `root` (itself included) whose text is `text`, added to `found` depth first.
inline void findItemsWithText(QQuickItem* root, const QString& text, std::vector<QQuickItem*>& found) {
    collectItems(root, [&text](QQuickItem* item) { return item->property("text").toString() == text; }, found);
}

// Whether an item is on screen as far as visibility goes (an item is visible only while its parents are).
inline bool isShown(QQuickItem* item) { return item && item->isVisible(); }

// Whether an item is visible and not fully transparent.
inline bool isShownOpaque(QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }

// Runs the event loop for `seconds` of real time (for tests against real services that play or record).
inline void processEventsFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    processEventsUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(60));
}

// Whether the tests run against a real X display (Xvfb under test.sh) rather than offscreen.
inline bool onX11Display() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Collects the warnings Qt prints (QML errors, failed bindings, unsupported platform calls) while it
// lives, instead of letting them go to the console.
class QtWarnings {
public:
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::handle); }
    ~QtWarnings() {
        qInstallMessageHandler(previous_);
        take();
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    std::vector<std::string> take() {
        std::lock_guard lock(mutex());
        return std::exchange(messages(), {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        // Selecting text offers it as the display's primary selection; while other tests select on the same
        // test display, the X server may refuse us ownership. That says nothing about the code under test.
        if (message.startsWith(QLatin1String("QXcbClipboard::setMimeData: Cannot set X11 selection owner"))) return;
        std::lock_guard lock(mutex());
        messages().push_back(message.toStdString());
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& messages() {
        static std::vector<std::string> m;
        return m;
    }
    QtMessageHandler previous_;
};

// A real press and release of `button` at `point` (window coordinates), as the window system delivers
// them. Each event is made just before it is sent: making one updates the pointer's shared state.
inline void sendClick(QWindow* window, QPointF point, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF global = window->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

// Saves an image for a person to look at into the folder $TALVORA_TEST_OUTPUT names; nothing happens
// when the variable is unset. Returns whether a file was written.
inline bool saveTestImage(const QImage& image, const std::string& fileName) {
    const char* folder = std::getenv("TALVORA_TEST_OUTPUT");
    if (!folder || !*folder) return false;
    std::filesystem::create_directories(folder);
    const auto path = std::filesystem::path(folder) / fileName;
    return image.save(QString::fromStdString(path.string()), "PNG");
}

} // namespace talvora::testing
