#pragma once

#include "ui/shortcuts/MouseButtonRecorder.h"
#include "ui/shortcuts/ShortcutWindowContext.h"

#include <QObject>
#include <QString>

#include <memory>

namespace talvora {

// The mouse dictation button row and the switch above it, for their views.
class MouseButtonRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool mouseDictationEnabled READ mouseDictationEnabled WRITE setMouseDictationEnabled NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QString buttonName READ buttonName NOTIFY changed)
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    Q_PROPERTY(QString waitingHint READ waitingHint NOTIFY changed)
public:
    MouseButtonRowModel(std::shared_ptr<ShortcutWindowContext> context, QObject* parent = nullptr);
    ~MouseButtonRowModel() override;

    bool mouseDictationEnabled() const { return context_->settings().isMouseDictationEnabled(); }
    void setMouseDictationEnabled(bool enabled);
    bool waiting() const { return recorder_->isCapturing(); }
    QString buttonName() const { return QString::fromStdString(recorder_->buttonName()); }
    QString detailText() const { return QString::fromStdString(recorder_->detailText()); }
    QString actionTitle() const { return QString::fromStdString(recorder_->actionTitle()); }
    QString waitingHint() const { return QString::fromStdString(recorder_->waitingHint().value_or("")); }

    // "Change…" while showing, "Cancel" while waiting.
    Q_INVOKABLE void activate();
    Q_INVOKABLE void disappeared() { recorder_->disappear(); }

    MouseButtonRecorder& recorder() { return *recorder_; }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<ShortcutWindowContext> context_;
    std::unique_ptr<MouseButtonRecorder> recorder_;
    Connection connection_;
};

} // namespace talvora
