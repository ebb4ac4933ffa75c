#pragma once

#include "foundation/Result.h"

namespace talvora {

enum class LoginItemStatus { NotRegistered, Enabled, RequiresApproval, NotFound };

// Starting the application when the user logs in.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    virtual Status registerMainApp() = 0;
    virtual Status unregisterMainApp() = 0;
};

} // namespace talvora
