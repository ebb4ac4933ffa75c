#pragma once

#include "platform/Menu.h"

#include <QKeySequence>

namespace talvora {

// A menu key equivalent as a Qt key sequence: the primary modifier is Control, Option is Alt and
// Control is the Super key.
inline QKeySequence qtKeySequence(const KeyEquivalent& key) {
    QString text;
    if (key.control) text += QLatin1String("Meta+");
    if (key.command) text += QLatin1String("Ctrl+");
    if (key.option) text += QLatin1String("Alt+");
    if (key.shift) text += QLatin1String("Shift+");
    text += QString::fromStdString(key.key).toUpper();
    return QKeySequence(text, QKeySequence::PortableText);
}

} // namespace talvora
