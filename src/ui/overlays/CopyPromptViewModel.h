#pragma once

#include "context/CopyPromptPanel.h"
#include "overlays/HoverTracker.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace talvora {

// What the copy prompt's view shows and calls. Each new content is a fresh view: Copy and always-paste
// start in their first state and the pointer's hover is reported anew.
class CopyPromptViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int contentSerial READ contentSerial NOTIFY contentChanged)
    Q_PROPERTY(QString text READ text NOTIFY contentChanged)
    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(bool permissionMissing READ permissionMissing NOTIFY contentChanged)
    Q_PROPERTY(QString note READ note NOTIFY contentChanged)
    Q_PROPERTY(QVariantList appIconRects READ appIconRects CONSTANT)
    Q_PROPERTY(QString dismissToolTip READ dismissToolTip CONSTANT)
    Q_PROPERTY(bool showsRegrant READ showsRegrant NOTIFY contentChanged)
    Q_PROPERTY(QString regrantLabel READ regrantLabel NOTIFY contentChanged)
    Q_PROPERTY(bool didCopy READ didCopy NOTIFY didCopyChanged)
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY didCopyChanged)
    Q_PROPERTY(QString copySymbol READ copySymbol NOTIFY didCopyChanged)
    Q_PROPERTY(bool hasApp READ hasApp NOTIFY contentChanged)
    Q_PROPERTY(bool didTeachApp READ didTeachApp NOTIFY didTeachAppChanged)
    Q_PROPERTY(QString alwaysPasteLabel READ alwaysPasteLabel NOTIFY didTeachAppChanged)
    Q_PROPERTY(QString alwaysPasteToolTip READ alwaysPasteToolTip NOTIFY didTeachAppChanged)
    Q_PROPERTY(QString alwaysPasteSymbol READ alwaysPasteSymbol NOTIFY didTeachAppChanged)
public:
    explicit CopyPromptViewModel(QObject* parent = nullptr);

    void setContent(CopyPromptContent content);
    // Receives the pointer's hover changes (one call per change).
    void setHoverHandler(std::function<void(bool inside)> handler) {
        hover_.onHoverChange = std::move(handler);
    }

    int contentSerial() const { return serial_; }
    QString text() const;
    QString title() const;
    // A permission is missing (accessibility, typing) or typing is not possible: the prompt warns.
    bool permissionMissing() const { return copyPromptStays(content_.reason); }
    // What else the user must hear, under the title (empty: none).
    QString note() const;
    // The application's menu-bar icon as rounded rectangles {x, y, width, height, radius} in an 18 × 16
    // frame, y growing downwards.
    QVariantList appIconRects() const;
    QString dismissToolTip() const;
    // It offers to ask for the missing permission where there is one to ask for.
    bool showsRegrant() const {
        return copyPromptAsksForPermission(content_.reason) && static_cast<bool>(content_.onRegrant);
    }
    QString regrantLabel() const;
    bool didCopy() const { return didCopy_; }
    QString copyLabel() const;
    QString copySymbol() const;
    bool hasApp() const { return content_.app.has_value(); }
    bool didTeachApp() const { return didTeachApp_; }
    QString alwaysPasteLabel() const;
    QString alwaysPasteToolTip() const;
    QString alwaysPasteSymbol() const;

    // The buttons. Copy and always-paste act once per content.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void close();
    Q_INVOKABLE void regrant();
    Q_INVOKABLE void alwaysPaste();
    // The view's pointer state, as it sees it (repeats are fine).
    Q_INVOKABLE void setPointerInside(bool inside);

Q_SIGNALS:
    void contentChanged();
    void didCopyChanged();
    void didTeachAppChanged();

private:
    CopyPromptContent content_;
    int serial_ = 0;
    bool didCopy_ = false;
    bool didTeachApp_ = false;
    bool pointerInside_ = false;
    HoverTracker hover_;
};

} // namespace talvora
