#include "ui/shortcuts/ShortcutRowModel.h"
#include "ui/QtText.h"

#include <QVariantMap>

namespace talvora {

ShortcutRowModel::ShortcutRowModel(ShortcutRecorder& recorder, QObject* parent)
    : QObject(parent), recorder_(recorder),
      connection_(recorder.changed.connect([this] { Q_EMIT changed(); })) {}

QString ShortcutRowModel::name() const { return toQString(recorder_.setup().name); }
QString ShortcutRowModel::detail() const { return toQString(recorder_.setup().detail); }

QString ShortcutRowModel::chipStyle() const {
    if (showsDesktopKey()) return QStringLiteral("keys");
    switch (recorder_.chip().style) {
    case ShortcutChipContent::Style::Recording: return QStringLiteral("recording");
    case ShortcutChipContent::Style::Keys: return QStringLiteral("keys");
    case ShortcutChipContent::Style::AddShortcut: return QStringLiteral("add");
    }
    return QStringLiteral("keys");
}

bool ShortcutRowModel::showsDesktopKey() const {
    return !desktopKeyCaps_.isEmpty() && recorder_.chip().style != ShortcutChipContent::Style::Recording;
}

void ShortcutRowModel::setDesktopKeyCaps(const QStringList& caps) {
    if (caps == desktopKeyCaps_) return;
    desktopKeyCaps_ = caps;
    Q_EMIT changed();
}

QStringList ShortcutRowModel::keyCaps() const {
    if (showsDesktopKey()) return desktopKeyCaps_;
    QStringList caps;
    for (const auto& cap : recorder_.chip().keyCaps) caps << toQString(cap);
    return caps;
}

void ShortcutRowModel::setDesktopKey(const QString& text, bool missing) {
    if (text == desktopKey_ && missing == desktopKeyMissing_) return;
    desktopKey_ = text;
    desktopKeyMissing_ = missing;
    Q_EMIT changed();
}

QString ShortcutRowModel::chipText() const {
    return showsDesktopKey() ? QString() : toQString(recorder_.chip().text);
}
QString ShortcutRowModel::hint() const { return toQString(recorder_.hint().value_or("")); }
QString ShortcutRowModel::validationMessage() const {
    return toQString(recorder_.validationMessage().value_or(""));
}

QVariantList ShortcutRowModel::menuItems() const {
    QVariantList items;
    for (const auto& item : recorder_.menuItems()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("title"), toQString(item.title));
        entry.insert(QStringLiteral("symbol"), toQString(item.symbol));
        entry.insert(QStringLiteral("destructive"), item.destructive);
        entry.insert(QStringLiteral("divider"), item.isDivider);
        items << entry;
    }
    return items;
}

void ShortcutRowModel::triggerMenuItem(int index) {
    auto items = recorder_.menuItems();
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    const auto& item = items[static_cast<std::size_t>(index)];
    if (!item.isDivider && item.action) item.action();
}

} // namespace talvora
