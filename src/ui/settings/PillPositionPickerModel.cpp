#include "ui/settings/PillPositionPickerModel.h"

#include "foundation/SettingsStore.h"
#include "ui/settings/PillPositionChoice.h"

#include <QVariantMap>

namespace talvora {

PillPositionPickerModel::PillPositionPickerModel(SettingsStore& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    connection_ =
        defaults_.observe(kPillPositionStorageKey, [this](const std::string&) { Q_EMIT changed(); });
}

PillPositionPickerModel::~PillPositionPickerModel() = default;

QString PillPositionPickerModel::selection() const {
    return QString::fromStdString(
        defaults_.stringValue(kPillPositionStorageKey).value_or(std::string(rawValue(PillPosition::Bottom))));
}

void PillPositionPickerModel::setSelection(const QString& raw) {
    const std::string value = raw.toStdString();
    if (!pillPositionFromRaw(value) || selection() == raw) return;
    defaults_.set(kPillPositionStorageKey, value);
}

QString PillPositionPickerModel::caption() const {
    return QString::fromStdString(PillPositionChoice::caption(selection().toStdString()));
}

QVariantList PillPositionPickerModel::rows() const {
    QVariantList rows;
    for (const auto& row : PillPositionChoice::kRows) {
        QVariantList cells;
        for (PillPosition position : row)
            cells.push_back(
                QVariantMap{{"raw", QString::fromStdString(std::string(rawValue(position)))},
                            {"name", QString::fromStdString(PillPositionChoice::name(position))}});
        rows.push_back(cells);
    }
    return rows;
}

} // namespace talvora
