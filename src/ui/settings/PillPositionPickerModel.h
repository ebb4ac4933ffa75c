#pragma once

#include "foundation/Signal.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace talvora {

class SettingsStore;

// The pill position grid over the stored setting "pill_position": each click stores the place at once,
// and a change made elsewhere shows at once. The overlay reads the setting when it next places the pill.
class PillPositionPickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    // Three rows of three places: {raw, name} each.
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
public:
    explicit PillPositionPickerModel(SettingsStore& defaults, QObject* parent = nullptr);
    ~PillPositionPickerModel() override;

    // The stored value (the bottom centre when none is stored), whatever it is.
    QString selection() const;
    // Stores a place; a value that names no place is refused.
    void setSelection(const QString& raw);
    QString caption() const;
    QVariantList rows() const;

Q_SIGNALS:
    void changed();

private:
    SettingsStore& defaults_;
    Connection connection_;
};

} // namespace talvora
