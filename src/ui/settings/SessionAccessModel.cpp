#include "ui/settings/SessionAccessModel.h"

#include "platform/DesktopShortcuts.h"
#include "platform/SessionAccess.h"
#include "ui/settings/SessionAccessRows.h"

#include <QVariantMap>

namespace talvora {

SessionAccessModel::SessionAccessModel(SessionAccess* access, const DesktopShortcutsStatus* shortcuts,
                                       Scheduler& main, QString displayName, QObject* parent)
    : QObject(parent), access_(access), shortcuts_(shortcuts), main_(main),
      displayName_(displayName.toStdString()) {
    refresh();
}

SessionAccessModel::~SessionAccessModel() { disappeared(); }

void SessionAccessModel::appeared() {
    refresh();
    poll_.cancel();
    if (access_) poll_ = main_.every(kPollInterval, lifetime_.guard([this] { refresh(); }));
}

void SessionAccessModel::disappeared() {
    poll_.cancel();
    poll_ = {};
}

void SessionAccessModel::request(const QString& id) {
    if (id == QLatin1String("typing") && access_) access_->requestTyping();
    refresh();
}

void SessionAccessModel::refresh() {
    QVariantList rows;
    if (access_ && shortcuts_) {
        for (const auto& row : sessionAccessRows(access_->typing(), shortcuts_->state(), displayName_)) {
            rows.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(row.id)},
                                    {QStringLiteral("title"), QString::fromStdString(row.title)},
                                    {QStringLiteral("symbol"), QString::fromStdString(row.symbol)},
                                    {QStringLiteral("granted"), row.granted},
                                    {QStringLiteral("detail"), QString::fromStdString(row.detail)},
                                    {QStringLiteral("actionTitle"), QString::fromStdString(row.actionTitle)}});
        }
    }
    if (rows == rows_) return;
    rows_ = std::move(rows);
    Q_EMIT rowsChanged();
}

} // namespace talvora
