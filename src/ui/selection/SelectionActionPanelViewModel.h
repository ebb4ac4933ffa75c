#pragma once

#include "Selection/SelectionActionPanelModel.h"
#include "foundation/Signal.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <vector>

namespace talvora {

// What the selection action panel's view shows and calls, read from one SelectionActionPanelModel and
// its chat. Every change of the model is announced as one `changed` signal; the view keeps no state.
class SelectionActionPanelViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tab READ tab NOTIFY changed)
    Q_PROPERTY(QString toast READ toast NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString runningAction READ runningAction NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(bool hasTranslator READ hasTranslator NOTIFY changed)
    Q_PROPERTY(bool hasTranslateTarget READ hasTranslateTarget NOTIFY changed)
    Q_PROPERTY(QString translateSubtitle READ translateSubtitle NOTIFY changed)
    Q_PROPERTY(QString customRequest READ customRequest WRITE setCustomRequest NOTIFY changed)
    Q_PROPERTY(bool canSendCustom READ canSendCustom NOTIFY changed)
    Q_PROPERTY(bool showOtherModes READ showOtherModes WRITE setShowOtherModes NOTIFY changed)
    Q_PROPERTY(QVariantList transforms READ transforms NOTIFY changed)
    Q_PROPERTY(bool chatAvailable READ chatAvailable NOTIFY changed)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY changed)
    Q_PROPERTY(bool isResponding READ isResponding NOTIFY changed)
    Q_PROPERTY(QString chatError READ chatError NOTIFY changed)
    Q_PROPERTY(QString chatInput READ chatInput WRITE setChatInput NOTIFY changed)
    Q_PROPERTY(bool canSendChat READ canSendChat NOTIFY changed)
    Q_PROPERTY(QString lastAssistantID READ lastAssistantID NOTIFY changed)
    Q_PROPERTY(QVariantList languages READ languages NOTIFY changed)
public:
    // The model must outlive this object.
    explicit SelectionActionPanelViewModel(SelectionActionPanelModel& model, QObject* parent = nullptr);

    QString tab() const;
    QString toast() const;
    QString errorText() const;
    // "grammar", "polish", "translate", "custom", "transform:" + the transform's id, or empty.
    QString runningAction() const;
    bool isRunning() const;
    bool hasTranslator() const;
    bool hasTranslateTarget() const;
    QString translateSubtitle() const;
    QString customRequest() const;
    void setCustomRequest(const QString& text);
    bool canSendCustom() const;
    bool showOtherModes() const;
    void setShowOtherModes(bool shown);
    // {id, name} per transform, in list order.
    QVariantList transforms() const;
    bool chatAvailable() const;
    // {id, role ("user" or "assistant"), text} per message, in order.
    QVariantList messages() const;
    bool isResponding() const;
    QString chatError() const;
    QString chatInput() const;
    void setChatInput(const QString& text);
    bool canSendChat() const;
    QString lastAssistantID() const;

    // The tab buttons: the tab, and the Instant tab's error line goes.
    Q_INVOKABLE void selectTab(const QString& tab);
    Q_INVOKABLE void close();
    Q_INVOKABLE void runGrammar();
    Q_INVOKABLE void runPolish();
    Q_INVOKABLE void runTranslate();
    Q_INVOKABLE void runCustom();
    Q_INVOKABLE void runTransform(const QString& id);
    // The translator's languages as {id, displayName}, asked anew at every read.
    QVariantList languages() const;
    Q_INVOKABLE void chooseLanguage(const QString& id, const QString& displayName);
    Q_INVOKABLE void sendChat();
    Q_INVOKABLE void apply(const QString& text);
    // A text field of the panel was clicked into: it needs the keyboard.
    Q_INVOKABLE void requestKeyboard();

    // Called by requestKeyboard(); set by the window.
    std::function<void()> onKeyboardRequest;

Q_SIGNALS:
    void changed();

private:
    SelectionActionPanelModel& model_;
    std::vector<Connection> connections_;
};

} // namespace talvora
