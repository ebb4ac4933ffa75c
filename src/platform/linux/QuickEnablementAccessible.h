#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QStringList>

namespace talvora {

// What a screen reader is told of a Qt Quick item: the toolkit's own account of it, and whether the item is
// switched off. The toolkit (6.4) never reports an item switched off, so a greyed button reads to the
// accessibility bus as enabled and sensitive and its Press seems to do nothing. This interface stands in
// front of the toolkit's one for every Quick item and adds that state: off when the item or an ancestor is
// disabled, or when the item's own `enabled` (a mouse area's, which does not disable the item) is false.
// It also names each of the item's actions once: the toolkit lists a button's Press twice when the item
// handles Press itself (its role's own and the handler's), and a screen reader shows both.
class QuickEnablementAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Puts the interface in front of the toolkit's for every Quick item asked for from now on. Call it before
    // the first view is shown; more calls do nothing.
    static void install();

    explicit QuickEnablementAccessible(QAccessibleInterface* toolkit);
    ~QuickEnablementAccessible() override;
    QuickEnablementAccessible(const QuickEnablementAccessible&) = delete;
    QuickEnablementAccessible& operator=(const QuickEnablementAccessible&) = delete;

    // Whether `object` (a Quick item) reads as switched off.
    static bool switchedOff(const QObject* object);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionName(const QString& name) const override;
    QString localizedActionDescription(const QString& name) const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QAccessibleInterface* toolkit() const;
    QAccessibleActionInterface* toolkitActions() const;

    QAccessibleInterface* toolkit_;
    QAccessible::Id toolkitId_;
};

} // namespace talvora
