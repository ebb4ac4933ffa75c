#pragma once

#include "platform/Permissions.h"

#include <functional>
#include <optional>
#include <vector>

namespace talvora {

// Permissions a test sets directly. Requests are answered when the test says so.
class FakePermissionService : public PermissionService {
public:
    bool accessibilityTrusted = true;
    // What the platform's own prompt changes the answer to, when set.
    std::optional<bool> trustAfterPrompt;
    int accessibilityPrompts = 0;
    MicrophoneAuthorization microphone = MicrophoneAuthorization::Authorized;
    bool screenCapture = true;
    std::vector<std::function<void(bool)>> pendingMicrophoneRequests;
    std::vector<std::function<void()>> pendingScreenCaptureRequests;
    int accessibilityChecks = 0;
    // What enableAccessibilityInterface() answers, and how often it was asked.
    bool accessibilityInterfaceEnables = true;
    int accessibilityInterfaceEnableRequests = 0;
    // Whether the interface is on; a successful enable switches it on.
    bool accessibilityInterfaceEnabled = true;
    int screenCapturePreflights = 0;

    bool isAccessibilityTrusted(bool prompt) override {
        ++accessibilityChecks;
        if (prompt) {
            ++accessibilityPrompts;
            if (trustAfterPrompt) accessibilityTrusted = *trustAfterPrompt;
        }
        return accessibilityTrusted;
    }
    bool enableAccessibilityInterface() override {
        ++accessibilityInterfaceEnableRequests;
        if (accessibilityInterfaceEnables) accessibilityInterfaceEnabled = true;
        return accessibilityInterfaceEnables;
    }
    bool isAccessibilityInterfaceEnabled() override { return accessibilityInterfaceEnabled; }
    MicrophoneAuthorization microphoneAuthorization() override { return microphone; }
    void requestMicrophoneAccess(std::function<void(bool)> answer) override {
        pendingMicrophoneRequests.push_back(std::move(answer));
    }
    bool screenCapturePreflight() override {
        ++screenCapturePreflights;
        return screenCapture;
    }
    void requestScreenCaptureAccess(std::function<void()> done) override {
        pendingScreenCaptureRequests.push_back(std::move(done));
    }
};

} // namespace talvora
