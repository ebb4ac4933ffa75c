#include "ui/dashboard/KeyedListModel.h"

#include <algorithm>

namespace talvora {

KeyedListModel::KeyedListModel(const QList<QByteArray>& roles, QObject* parent)
    : QAbstractListModel(parent), roles_(roles) {}

QString KeyedListModel::idOf(const Row& row) const { return row.value(0).toString(); }

int KeyedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    const int column = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= count() || column < 0 || column >= roles_.size()) return {};
    return rows_[static_cast<size_t>(index.row())].value(column);
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + i, roles_[i]);
    return names;
}

QVariant KeyedListModel::value(int row, const QString& role) const {
    const auto column = roles_.indexOf(role.toUtf8());
    if (row < 0 || row >= count() || column < 0) return {};
    return rows_[static_cast<size_t>(row)].value(column);
}

void KeyedListModel::notifyChangedRows(int from, int to) {
    for (int i = from; i <= to; ++i) Q_EMIT dataChanged(index(i), index(i));
}

void KeyedListModel::setRows(std::vector<Row> rows) {
    const auto sameIds = [this](const std::vector<Row>& a, size_t aFrom, const std::vector<Row>& b, size_t bFrom,
                                size_t length) {
        for (size_t k = 0; k < length; ++k)
            if (idOf(a[aFrom + k]) != idOf(b[bFrom + k])) return false;
        return true;
    };
    const size_t oldCount = rows_.size();
    const size_t newCount = rows.size();
    // The first and last places where the two lists' ids differ.
    size_t head = 0;
    while (head < std::min(oldCount, newCount) && idOf(rows_[head]) == idOf(rows[head])) ++head;
    size_t tail = 0;
    while (tail < std::min(oldCount, newCount) - head &&
           idOf(rows_[oldCount - 1 - tail]) == idOf(rows[newCount - 1 - tail]))
        ++tail;
    const size_t oldMiddle = oldCount - head - tail;
    const size_t newMiddle = newCount - head - tail;
    const int first = static_cast<int>(head);

    if (oldMiddle == 0 && newMiddle == 0) {
        // Same rows in the same order: only values changed.
        for (size_t i = 0; i < newCount; ++i) {
            const bool changed = rows_[i] != rows[i];
            rows_[i] = std::move(rows[i]);
            if (changed) notifyChangedRows(static_cast<int>(i), static_cast<int>(i));
        }
        return;
    }
    if (oldMiddle == 1 && newMiddle == 0) {
        beginRemoveRows({}, first, first);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(head));
        endRemoveRows();
        Q_EMIT countChanged();
        setRows(std::move(rows));
        return;
    }
    if (oldMiddle == 0 && newMiddle == 1) {
        beginInsertRows({}, first, first);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(head), rows[head]);
        endInsertRows();
        Q_EMIT countChanged();
        setRows(std::move(rows));
        return;
    }
    if (oldMiddle == newMiddle && oldMiddle >= 2) {
        const size_t last = head + oldMiddle - 1;
        const size_t span = oldMiddle - 1;
        // One row moved up from the end of the span to its start, or down from its start to its end.
        if (idOf(rows_[last]) == idOf(rows[head]) && sameIds(rows_, head, rows, head + 1, span)) {
            beginMoveRows({}, static_cast<int>(last), static_cast<int>(last), {}, first);
            std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                        rows_.begin() + static_cast<std::ptrdiff_t>(last),
                        rows_.begin() + static_cast<std::ptrdiff_t>(last + 1));
            endMoveRows();
            setRows(std::move(rows));
            return;
        }
        if (idOf(rows_[head]) == idOf(rows[last]) && sameIds(rows_, head + 1, rows, head, span)) {
            beginMoveRows({}, first, first, {}, static_cast<int>(last + 1));
            std::rotate(rows_.begin() + static_cast<std::ptrdiff_t>(head),
                        rows_.begin() + static_cast<std::ptrdiff_t>(head + 1),
                        rows_.begin() + static_cast<std::ptrdiff_t>(last + 1));
            endMoveRows();
            setRows(std::move(rows));
            return;
        }
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (oldCount != newCount) Q_EMIT countChanged();
}

} // namespace talvora
