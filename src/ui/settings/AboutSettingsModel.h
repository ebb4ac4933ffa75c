#pragma once

#include "foundation/Scheduler.h"
#include "platform/BundleInfo.h"
#include "ui/settings/AboutInfo.h"

#include "ui/kit/AppIconShape.h"

#include <QObject>
#include <QString>

#include <functional>

namespace talvora {

// The About tab: name, version and build, and the build diagnostics with their copy button, which reads
// "Copied" for 1.5 seconds after the last copy.
class AboutSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QVariantList appIconRects READ appIconRects CONSTANT)
    Q_PROPERTY(QSizeF appIconGrid READ appIconGrid CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString descriptionText READ descriptionText CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString diagnosticsText READ diagnosticsText CONSTANT)
    Q_PROPERTY(bool copiedBuildInfo READ copiedBuildInfo NOTIFY copiedChanged)
public:
    static constexpr double kCopiedFeedbackDuration = 1.5;

    // `copyText` puts a text on the clipboard.
    AboutSettingsModel(QString displayName, BundleInfo bundle, AboutInfo::SystemVersion system,
                       Scheduler& main, std::function<void(const QString&)> copyText,
                       QObject* parent = nullptr);
    ~AboutSettingsModel() override;

    QString displayName() const { return displayName_; }
    QVariantList appIconRects() const { return talvora::appIconRects(); }
    QSizeF appIconGrid() const { return talvora::appIconGrid(); }
    QString versionLine() const { return QString::fromStdString(AboutInfo::versionLine(bundle_)); }
    QString descriptionText() const {
        return QStringLiteral("On-device dictation for Linux. Your voice and words stay on this computer.");
    }
    QString buildNumber() const { return QString::fromStdString(AboutInfo::appBuildNumber(bundle_)); }
    QString diagnosticsText() const {
        return QString::fromStdString(AboutInfo::buildDiagnosticsText(bundle_, system_));
    }
    bool copiedBuildInfo() const { return copied_; }

    Q_INVOKABLE void copyBuildDiagnostics();
    // The tab is built afresh each time it comes on screen, with "Copy" showing.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

Q_SIGNALS:
    void copiedChanged();

private:
    void setCopied(bool copied);

    QString displayName_;
    BundleInfo bundle_;
    AboutInfo::SystemVersion system_;
    Scheduler& main_;
    std::function<void(const QString&)> copyText_;
    bool copied_ = false;
    Cancellable reset_;
};

} // namespace talvora
