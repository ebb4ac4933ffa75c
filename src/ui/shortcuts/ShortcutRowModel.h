#pragma once

#include "ui/shortcuts/ShortcutRecorder.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace talvora {

// One recorder row for its view (ShortcutRow.qml).
class ShortcutRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    // "recording", "keys" or "add".
    Q_PROPERTY(QString chipStyle READ chipStyle NOTIFY changed)
    Q_PROPERTY(QStringList keyCaps READ keyCaps NOTIFY changed)
    Q_PROPERTY(QString chipText READ chipText NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // Entries {title, symbol, destructive, divider}, top to bottom.
    Q_PROPERTY(QVariantList menuItems READ menuItems NOTIFY changed)
    // Where the desktop owns the keys: the key it assigned to this shortcut (empty: nothing to say).
    Q_PROPERTY(QString desktopKey READ desktopKey NOTIFY changed)
    Q_PROPERTY(bool desktopKeyMissing READ desktopKeyMissing NOTIFY changed)
public:
    ShortcutRowModel(ShortcutRecorder& recorder, QObject* parent = nullptr);

    QString name() const;
    QString detail() const;
    bool recording() const { return recorder_.isRecording(); }
    QString chipStyle() const;
    QStringList keyCaps() const;
    QString chipText() const;
    QString hint() const;
    QString validationMessage() const;
    bool canSave() const { return recorder_.canSave(); }
    QVariantList menuItems() const;
    QString desktopKey() const { return desktopKey_; }
    bool desktopKeyMissing() const { return desktopKeyMissing_; }
    void setDesktopKey(const QString& text, bool missing);
    // The key the desktop reports for this shortcut, which the chip shows instead of the recorded one
    // (empty: none reported).
    void setDesktopKeyCaps(const QStringList& caps);

    Q_INVOKABLE void startCapture() { recorder_.startCapture(); }
    Q_INVOKABLE void save() { recorder_.save(); }
    Q_INVOKABLE void cancelRecording() { recorder_.cancelRecording(); }
    Q_INVOKABLE void triggerMenuItem(int index);

    ShortcutRecorder& recorder() { return recorder_; }

Q_SIGNALS:
    void changed();

private:
    bool showsDesktopKey() const;
    ShortcutRecorder& recorder_;
    Connection connection_;
    QString desktopKey_;
    QStringList desktopKeyCaps_;
    bool desktopKeyMissing_ = false;
};

} // namespace talvora
