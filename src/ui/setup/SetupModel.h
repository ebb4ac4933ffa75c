#pragma once

#include "foundation/Signal.h"
#include "ui/WindowServices.h"
#include "ui/setup/MicrophoneLevelMeter.h"
#include "ui/setup/RecordingOverlayChoice.h"
#include "ui/setup/SetupFlow.h"
#include "ui/shortcuts/AppStateShortcutSettings.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace talvora {

// What the setup view reads and calls: a thin adapter over the setup flow, the overlay choice, the
// microphone list and its level meter.
class SetupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    // The status item's mark (rounded rectangles, y downwards) and the size of its grid.
    Q_PROPERTY(QVariantList appIconRects READ appIconRects CONSTANT)
    Q_PROPERTY(QSizeF appIconGrid READ appIconGrid CONSTANT)
    Q_PROPERTY(int currentStep READ currentStep NOTIFY stateChanged)
    Q_PROPERTY(QString currentStepName READ currentStepName NOTIFY stateChanged)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY stateChanged)
    Q_PROPERTY(bool showsContinue READ showsContinue NOTIFY stateChanged)
    Q_PROPERTY(bool showsContinueAnyway READ showsContinueAnyway NOTIFY stateChanged)
    Q_PROPERTY(bool continueEnabled READ continueEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showsGetStarted READ showsGetStarted NOTIFY stateChanged)
    Q_PROPERTY(bool micPermissionGranted READ micPermissionGranted NOTIFY stateChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY stateChanged)
    Q_PROPERTY(QString overlayChoice READ overlayChoice NOTIFY overlayChanged)
    Q_PROPERTY(QVariantList overlayOptions READ overlayOptions NOTIFY overlayChanged)
    Q_PROPERTY(QVariantList readyRows READ readyRows NOTIFY shortcutsChanged)
    Q_PROPERTY(QString readyText READ readyText NOTIFY shortcutsChanged)
    Q_PROPERTY(QStringList microphoneNames READ microphoneNames NOTIFY microphonesChanged)
    Q_PROPERTY(int selectedMicrophoneIndex READ selectedMicrophoneIndex NOTIFY microphonesChanged)
    Q_PROPERTY(double microphoneLevel READ microphoneLevel NOTIFY microphoneLevelChanged)
    Q_PROPERTY(QString microphoneError READ microphoneError NOTIFY microphoneLevelChanged)
public:
    // `window` is the window showing the view: the flow appears and disappears with it.
    SetupModel(QString displayName, WindowServices services, std::function<void()> onComplete,
               QWindow* window, QObject* parent = nullptr);
    ~SetupModel() override;

    QString displayName() const { return displayName_; }
    int stepCount() const { return SetupFlow::stepCount(); }
    QVariantList appIconRects() const;
    QSizeF appIconGrid() const;
    int currentStep() const { return flow_->currentStepIndex(); }
    QString currentStepName() const;
    bool showsBack() const { return flow_->showsBack(); }
    bool showsContinue() const { return flow_->showsContinue(); }
    bool showsContinueAnyway() const { return flow_->showAccessibilityEscapeHatch(); }
    bool continueEnabled() const { return flow_->canContinueFromCurrentStep(); }
    bool showsGetStarted() const { return flow_->showsGetStarted(); }
    bool micPermissionGranted() const { return flow_->micPermissionGranted(); }
    bool accessibilityGranted() const { return flow_->accessibilityGranted(); }
    QString overlayChoice() const;
    QVariantList overlayOptions() const;
    QVariantList readyRows() const;
    QString readyText() const;
    QStringList microphoneNames() const;
    int selectedMicrophoneIndex() const;
    double microphoneLevel() const { return meter_.level(); }
    QString microphoneError() const { return QString::fromStdString(meter_.errorMessage()); }

    Q_INVOKABLE void continueForward() { flow_->continueForward(); }
    Q_INVOKABLE void continueAnyway() { flow_->continueAnyway(); }
    Q_INVOKABLE void goBack() { flow_->goBack(); }
    // "Get Started": finishes setup, after the click that asked for it has been handled.
    Q_INVOKABLE void complete();
    // Return: the window's default button, when enabled.
    Q_INVOKABLE void pressDefaultButton();
    Q_INVOKABLE void requestMicPermission() { flow_->requestMicPermission(); }
    Q_INVOKABLE void requestAccessibility() { flow_->requestAccessibility(); }
    Q_INVOKABLE void selectOverlayChoice(const QString& raw);
    Q_INVOKABLE void selectMicrophone(int index);

    // The window was shown or hidden (also called by the window's visibility).
    void setOnScreen(bool onScreen);

Q_SIGNALS:
    void stateChanged();
    void overlayChanged();
    void shortcutsChanged();
    void microphonesChanged();
    void microphoneLevelChanged();

private:
    void updateMeter();
    std::optional<bool> statusArea() const;

    QString displayName_;
    WindowServices services_;
    std::function<void()> onComplete_;
    bool completing_ = false;
    bool onScreen_ = false;
    AppStateShortcutSettings shortcuts_;
    RecordingOverlayChoice overlayChoice_;
    MicrophoneLevelMeter meter_;
    std::string meteredDevice_;
    std::unique_ptr<SetupFlow> flow_;
    std::vector<Connection> connections_;
};

} // namespace talvora
