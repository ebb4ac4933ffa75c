#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace talvora {

class DesktopShortcutsStatus;
class SessionAccess;

// The permission rows of a Wayland session (typing into other apps, global shortcuts) for setup's
// permissions step and the Permissions page; no rows in an X11 session. Re-read while shown, since the
// desktop's dialog answers at any time.
class SessionAccessModel : public QObject {
    Q_OBJECT
    // Each row: id, title, symbol, granted, detail, actionTitle.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
public:
    static constexpr double kPollInterval = 2.0;

    // `access` and `shortcuts` are given in a Wayland session only.
    SessionAccessModel(SessionAccess* access, const DesktopShortcutsStatus* shortcuts, Scheduler& main,
                       QString displayName, QObject* parent = nullptr);
    ~SessionAccessModel() override;

    QVariantList rows() const { return rows_; }

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // The action of a row.
    Q_INVOKABLE void request(const QString& id);

Q_SIGNALS:
    void rowsChanged();

private:
    void refresh();

    SessionAccess* access_;
    const DesktopShortcutsStatus* shortcuts_;
    Scheduler& main_;
    std::string displayName_;
    QVariantList rows_;
    Cancellable poll_;
    Lifetime lifetime_;
};

} // namespace talvora
