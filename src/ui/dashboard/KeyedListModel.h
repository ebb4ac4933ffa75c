#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <vector>

namespace talvora {

// The rows of a dashboard list for a ListView, each a set of named values, the first a unique key. Setting
// new rows tells the view what changed: rows whose values changed, one row taken out, added or moved, so
// the view keeps its place; anything larger resets it.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // `roles` are the names of the values, the key's first.
    KeyedListModel(const QList<QByteArray>& roles, QObject* parent = nullptr);

    using Row = QVariantList; // in the order of `roles`

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    int count() const { return static_cast<int>(rows_.size()); }
    // The row's value of `role`.
    Q_INVOKABLE QVariant value(int row, const QString& role) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QString idOf(const Row& row) const;
    void notifyChangedRows(int from, int to);

    QList<QByteArray> roles_;
    std::vector<Row> rows_;
};

} // namespace talvora
