#pragma once

#include "platform/LoginItemService.h"

#include <vector>

namespace talvora {

class FakeLoginItemService : public LoginItemService {
public:
    LoginItemStatus currentStatus = LoginItemStatus::NotRegistered;
    bool failRegister = false;
    bool failUnregister = false;
    std::vector<std::string> calls; // "register" | "unregister"

    LoginItemStatus status() override { return currentStatus; }
    Status registerMainApp() override {
        calls.push_back("register");
        if (failRegister) return fail(std::string("registration refused"));
        currentStatus = LoginItemStatus::Enabled;
        return {};
    }
    Status unregisterMainApp() override {
        calls.push_back("unregister");
        if (failUnregister) return fail(std::string("unregistration refused"));
        currentStatus = LoginItemStatus::NotRegistered;
        return {};
    }
};

} // namespace talvora
