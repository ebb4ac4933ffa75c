#include "platform/linux/LinuxPermissionService.h"

#include "platform/linux/AtSpiConnection.h"

#include <QGuiApplication>

namespace talvora {

LinuxPermissionService::LinuxPermissionService()
    : x11_(QGuiApplication::platformName() == QLatin1String("xcb")) {}

bool LinuxPermissionService::isAccessibilityTrusted(bool) { return x11_; }

bool LinuxPermissionService::enableAccessibilityInterface() {
    return AtSpiConnection::shared()->setAccessibilityEnabled(true);
}

MicrophoneAuthorization LinuxPermissionService::microphoneAuthorization() {
    return MicrophoneAuthorization::Authorized;
}

void LinuxPermissionService::requestMicrophoneAccess(std::function<void(bool)> answer) { answer(true); }

bool LinuxPermissionService::screenCapturePreflight() { return x11_; }

void LinuxPermissionService::requestScreenCaptureAccess(std::function<void()> done) { done(); }

} // namespace talvora
