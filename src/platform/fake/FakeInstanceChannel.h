#pragma once

#include "platform/InstanceChannel.h"

#include <vector>

namespace talvora {

// A scripted session bus name: held by another copy (of some version, answering or not) or free.
class FakeInstanceChannel : public InstanceChannel {
public:
    // Another copy holds the name until it is released (by its process ending in the test's script).
    bool heldByAnother = false;
    bool busAvailable = true;
    std::optional<std::string> runningVersion; // nothing: the holder does not answer
    bool holderAccepts = true;
    // Whether the holder has quit (it lets go of the name then); unset: it never does. Claims after that
    // still find the name held `claimsUntilReleased` times.
    std::function<bool()> holderGone;
    int claimsUntilReleased = 0;

    std::vector<LaunchRequest> handedOver;
    std::vector<std::string> handedOverTokens;
    int claims = 0;
    bool serving = false;
    std::string servedVersion;
    RequestHandler onRequest;

    Claim claim() override {
        ++claims;
        if (!busAvailable) return Claim::Unavailable;
        if (heldByAnother && holderGone && holderGone()) {
            if (claimsUntilReleased <= 0)
                heldByAnother = false;
            else
                --claimsUntilReleased;
        }
        return heldByAnother ? Claim::HeldByAnother : Claim::Claimed;
    }
    std::optional<std::string> holderVersion() override {
        return heldByAnother ? runningVersion : std::nullopt;
    }
    bool handOver(LaunchRequest request, const std::string& activationToken = {}) override {
        if (!heldByAnother || !holderAccepts) return false;
        handedOver.push_back(request);
        handedOverTokens.push_back(activationToken);
        return true;
    }
    void serve(std::string version, RequestHandler handler) override {
        serving = true;
        servedVersion = std::move(version);
        onRequest = std::move(handler);
    }
};

} // namespace talvora
