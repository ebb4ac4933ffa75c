#include "platform/linux/QuickEnablementAccessible.h"

#include <QAccessibleActionInterface>
#include <QColor>
#include <QQuickItem>
#include <QRect>
#include <QVariant>

namespace talvora {
namespace {

// Set while the toolkit's own interface is asked for, so the factory below stands aside for it.
bool askingToolkit = false;

// Every Quick item reaches the factories once per class of its hierarchy, the most derived first; the
// toolkit's factory answers for the last, "QQuickItem" (a few of its classes, pages, earlier). Installed
// after the toolkit's, this one is asked first at each class.
QAccessibleInterface* quickEnablementFactory(const QString& className, QObject* object) {
    if (askingToolkit || className != QLatin1String("QQuickItem") || !qobject_cast<QQuickItem*>(object))
        return nullptr;
    askingToolkit = true;
    QAccessibleInterface* toolkit = QAccessible::queryAccessibleInterface(object);
    askingToolkit = false;
    if (!toolkit) return nullptr; // not an accessible item
    return new QuickEnablementAccessible(toolkit);
}

} // namespace

void QuickEnablementAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(quickEnablementFactory);
        return true;
    }();
    (void)installed;
}

bool QuickEnablementAccessible::switchedOff(const QObject* object) {
    const auto* item = qobject_cast<const QQuickItem*>(object);
    if (!item) return false;
    if (!item->isEnabled()) return true;
    // A mouse area's own `enabled` hides the item's: it stops the clicks without disabling the item.
    const QVariant own = item->property("enabled");
    return own.isValid() && !own.toBool();
}

QuickEnablementAccessible::QuickEnablementAccessible(QAccessibleInterface* toolkit)
    : toolkit_(toolkit), toolkitId_(QAccessible::uniqueId(toolkit)) {
    // A screen reader hears of the change as it happens, as of any other state.
    if (auto* item = qobject_cast<QQuickItem*>(toolkit->object())) {
        const auto changed = [item] {
            QAccessible::State state;
            state.disabled = true;
            QAccessibleStateChangeEvent event(item, state);
            QAccessible::updateAccessibility(&event);
        };
        QObject::connect(item, &QQuickItem::enabledChanged, item, changed);
    }
}

QuickEnablementAccessible::~QuickEnablementAccessible() {
    // The toolkit's interface sits in the cache beside this one; it goes with it.
    if (QAccessible::accessibleInterface(toolkitId_) == toolkit_)
        QAccessible::deleteAccessibleInterface(toolkitId_);
}

// The toolkit's interface while the cache still holds it (at exit the cache deletes its interfaces in no
// particular order).
QAccessibleInterface* QuickEnablementAccessible::toolkit() const {
    return QAccessible::accessibleInterface(toolkitId_) == toolkit_ ? toolkit_ : nullptr;
}

bool QuickEnablementAccessible::isValid() const {
    auto* t = toolkit();
    return t && t->isValid();
}
QObject* QuickEnablementAccessible::object() const {
    auto* t = toolkit();
    return t ? t->object() : nullptr;
}
QWindow* QuickEnablementAccessible::window() const {
    auto* t = toolkit();
    return t ? t->window() : nullptr;
}
QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
QuickEnablementAccessible::relations(QAccessible::Relation match) const {
    auto* t = toolkit();
    return t ? t->relations(match) : QList<QPair<QAccessibleInterface*, QAccessible::Relation>>();
}
QAccessibleInterface* QuickEnablementAccessible::focusChild() const {
    auto* t = toolkit();
    return t ? t->focusChild() : nullptr;
}
QAccessibleInterface* QuickEnablementAccessible::childAt(int x, int y) const {
    auto* t = toolkit();
    return t ? t->childAt(x, y) : nullptr;
}
QAccessibleInterface* QuickEnablementAccessible::parent() const {
    auto* t = toolkit();
    return t ? t->parent() : nullptr;
}
QAccessibleInterface* QuickEnablementAccessible::child(int index) const {
    auto* t = toolkit();
    return t ? t->child(index) : nullptr;
}
int QuickEnablementAccessible::childCount() const {
    auto* t = toolkit();
    return t ? t->childCount() : 0;
}
int QuickEnablementAccessible::indexOfChild(const QAccessibleInterface* child) const {
    auto* t = toolkit();
    return t ? t->indexOfChild(child) : -1;
}
QString QuickEnablementAccessible::text(QAccessible::Text type) const {
    auto* t = toolkit();
    return t ? t->text(type) : QString();
}
void QuickEnablementAccessible::setText(QAccessible::Text type, const QString& text) {
    if (auto* t = toolkit()) t->setText(type, text);
}
QRect QuickEnablementAccessible::rect() const {
    auto* t = toolkit();
    return t ? t->rect() : QRect();
}
QAccessible::Role QuickEnablementAccessible::role() const {
    auto* t = toolkit();
    return t ? t->role() : QAccessible::NoRole;
}
QAccessible::State QuickEnablementAccessible::state() const {
    auto* t = toolkit();
    if (!t) {
        QAccessible::State gone;
        gone.invalid = true;
        return gone;
    }
    QAccessible::State state = t->state();
    if (switchedOff(t->object())) state.disabled = true;
    return state;
}
QColor QuickEnablementAccessible::foregroundColor() const {
    auto* t = toolkit();
    return t ? t->foregroundColor() : QColor();
}
QColor QuickEnablementAccessible::backgroundColor() const {
    auto* t = toolkit();
    return t ? t->backgroundColor() : QColor();
}
void* QuickEnablementAccessible::interface_cast(QAccessible::InterfaceType type) {
    auto* t = toolkit();
    if (!t) return nullptr;
    if (type == QAccessible::ActionInterface)
        return t->actionInterface() ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    return t->interface_cast(type);
}

QAccessibleActionInterface* QuickEnablementAccessible::toolkitActions() const {
    auto* t = toolkit();
    return t ? t->actionInterface() : nullptr;
}
QStringList QuickEnablementAccessible::actionNames() const {
    auto* actions = toolkitActions();
    if (!actions) return {};
    QStringList names = actions->actionNames();
    names.removeDuplicates();
    return names;
}
QString QuickEnablementAccessible::localizedActionName(const QString& name) const {
    auto* actions = toolkitActions();
    return actions ? actions->localizedActionName(name) : QAccessibleActionInterface::localizedActionName(name);
}
QString QuickEnablementAccessible::localizedActionDescription(const QString& name) const {
    auto* actions = toolkitActions();
    return actions ? actions->localizedActionDescription(name)
                   : QAccessibleActionInterface::localizedActionDescription(name);
}
void QuickEnablementAccessible::doAction(const QString& name) {
    if (auto* actions = toolkitActions()) actions->doAction(name);
}
QStringList QuickEnablementAccessible::keyBindingsForAction(const QString& name) const {
    auto* actions = toolkitActions();
    return actions ? actions->keyBindingsForAction(name) : QStringList();
}

} // namespace talvora
