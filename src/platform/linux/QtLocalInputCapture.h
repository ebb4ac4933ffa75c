#pragma once

#include "ShortcutCore/KeyInputEvent.h"
#include "platform/LocalInputMonitors.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <optional>
#include <set>
#include <string>

class QKeyEvent;

namespace talvora {

// Hands one window's keyboard and extra-button mouse events to its local monitors (see
// LocalInputMonitors). Key events carry the X server's key code (nativeScanCode) and key symbol
// (nativeVirtualKey), translated through the shortcut key-code table; modifier keys become modifier
// changes with side-specific flags, kept from the presses and releases the window has seen. While a
// key monitor is installed every key event of the window is swallowed, as are the window's menu key
// equivalents; an extra-button press is swallowed when a mouse monitor takes it, with its release.
class QtLocalInputCapture : public QObject {
public:
    QtLocalInputCapture(QWindow& window, LocalInputMonitors& monitors, QObject* parent = nullptr);
    ~QtLocalInputCapture() override;

    // A key event as the shortcut code sees it; nothing for keys shortcuts do not use, auto-repeated
    // releases and repeated modifier presses. Updates `heldModifierKeyCodes`.
    static std::optional<KeyInputEvent> translate(const QKeyEvent& event, KeyCodeSet& heldModifierKeyCodes);
    // Qt's button as a platform button number: 0 primary, 1 secondary, 2 middle, 3 and up the extra
    // buttons (back, forward, ...).
    static int buttonNumber(Qt::MouseButton button);
    // What a key symbol types, or nothing for keys that type no character.
    static std::string charactersForKeySymbol(unsigned long keysym);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToWindow(QObject* object) const;

    QPointer<QWindow> window_;
    LocalInputMonitors& monitors_;
    KeyCodeSet heldModifierKeyCodes_;
    std::set<quint32> swallowedKeys_;
    Qt::MouseButtons swallowedButtons_;
};

} // namespace talvora
