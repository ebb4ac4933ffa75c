#include "platform/linux/LinuxWorkspace.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include <unistd.h>

namespace talvora {

bool LinuxWorkspace::openURL(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("file") && scheme != QLatin1String("mailto")) {
        log_.info("no handler for %s links on this desktop", scheme.toUtf8().constData());
        return false;
    }
    // A web link needs a host to go to, any other link something to open.
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (web ? parsed.host().isEmpty() : parsed.path().isEmpty()) return false;
    return QDesktopServices::openUrl(parsed);
}

bool LinuxWorkspace::openApplication(const std::filesystem::path& path) {
    if (access(path.c_str(), X_OK) != 0) return false;
    return QProcess::startDetached(QString::fromStdString(path.string()), {});
}

} // namespace talvora
