#include "platform/linux/QtLocalInputCapture.h"

#include "ShortcutCore/ModifierKeyEventState.h"
#include "ShortcutCore/ShortcutBinding.h"
#include "platform/linux/X11KeyMap.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include <bit>

namespace talvora {

QtLocalInputCapture::QtLocalInputCapture(QWindow& window, LocalInputMonitors& monitors, QObject* parent)
    : QObject(parent), window_(&window), monitors_(monitors) {
    window.installEventFilter(this);
    // Menu key equivalents are decided before the window sees the key: the override query goes to the
    // focused item, so it is answered application-wide for this window's items.
    QCoreApplication::instance()->installEventFilter(this);
}

QtLocalInputCapture::~QtLocalInputCapture() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (window_) window_->removeEventFilter(this);
}

std::string QtLocalInputCapture::charactersForKeySymbol(unsigned long keysym) {
    char32_t codePoint = 0;
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        codePoint = static_cast<char32_t>(keysym); // Latin-1 symbols are their own code points
    else if ((keysym & 0xff000000UL) == 0x01000000UL)
        codePoint = static_cast<char32_t>(keysym & 0x00ffffffUL); // the Unicode block of key symbols
    if (codePoint == 0 || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return {};
    return QString::fromUcs4(&codePoint, 1).toStdString();
}

std::optional<KeyInputEvent> QtLocalInputCapture::translate(const QKeyEvent& event, KeyCodeSet& held) {
    const bool isPress = event.type() == QEvent::KeyPress;
    if (!isPress && event.type() != QEvent::KeyRelease) return std::nullopt;
    const auto code = X11KeyMap::shortcutKeyCode(event.nativeScanCode(), event.nativeVirtualKey());
    if (!code) return std::nullopt;

    KeyInputEvent out;
    out.keyCode = *code;
    if (ShortcutBinding::isModifierKeyCode(*code)) {
        // X repeats a held key as release-press pairs; a modifier changes only when it really moves.
        if (event.isAutoRepeat()) return std::nullopt;
        if (isPress)
            held.insert(*code);
        else
            held.erase(*code);
        out.type = KeyInputEvent::Type::FlagsChanged;
        out.modifierFlags = ModifierKeyEventState::flags(held);
        return out;
    }
    if (!isPress && event.isAutoRepeat()) return std::nullopt;
    out.type = isPress ? KeyInputEvent::Type::KeyDown : KeyInputEvent::Type::KeyUp;
    out.modifierFlags = ModifierKeyEventState::flags(held);
    out.isRepeat = event.isAutoRepeat();
    out.charactersIgnoringModifiers = charactersForKeySymbol(event.nativeVirtualKey());
    return out;
}

int QtLocalInputCapture::buttonNumber(Qt::MouseButton button) {
    const auto bits = static_cast<std::uint32_t>(button);
    if (bits == 0) return -1;
    return std::countr_zero(bits);
}

bool QtLocalInputCapture::belongsToWindow(QObject* object) const {
    if (!window_) return false;
    if (object == window_) return true;
    if (auto* item = qobject_cast<QQuickItem*>(object))
        return static_cast<QWindow*>(item->window()) == window_.data();
    return false;
}

bool QtLocalInputCapture::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (monitors_.hasKeyMonitor() && belongsToWindow(watched)) {
            event->accept(); // the recorder wants this key, not a menu action
            return true;
        }
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        if (watched != window_.data()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const quint32 native = key->nativeScanCode();
        const bool recording = monitors_.hasKeyMonitor();
        auto translated = translate(*key, heldModifierKeyCodes_);
        if (event->type() == QEvent::KeyRelease && swallowedKeys_.contains(native)) {
            // The release of a key whose press went to a recorder does not reach the controls either.
            if (!key->isAutoRepeat()) swallowedKeys_.erase(native);
            if (translated && recording) monitors_.deliverKey(*translated);
            return true;
        }
        if (!recording) return false;
        if (translated) monitors_.deliverKey(*translated);
        if (event->type() == QEvent::KeyPress) swallowedKeys_.insert(native);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (watched != window_.data()) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::MouseButton button = mouse->button();
        if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::NoButton) return false;
        if (!monitors_.hasMouseMonitor() || !monitors_.deliverOtherMouseDown(buttonNumber(button)))
            return false;
        swallowedButtons_ |= button;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (watched != window_.data()) return false;
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!(swallowedButtons_ & button)) return false;
        swallowedButtons_ &= ~Qt::MouseButtons(button);
        return true;
    }
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        // Keys let go in another window are never seen here.
        if (watched == window_.data()) heldModifierKeyCodes_.clear();
        return false;
    default: return false;
    }
}

} // namespace talvora
