#pragma once

#include "platform/LoginItemService.h"

#include <filesystem>
#include <string>

namespace talvora {

// Launch at login through an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/<application id>.desktop".
class XdgAutostartLoginItems : public LoginItemService {
public:
    XdgAutostartLoginItems(std::string applicationId, std::string displayName,
                           std::filesystem::path executable, std::filesystem::path autostartDirectory = {});

    LoginItemStatus status() override;
    Status registerMainApp() override;
    Status unregisterMainApp() override;

    // The argument the entry starts the program with, so it can tell a start at login from the user's.
    static constexpr const char* kLoginItemArgument = "--login-item";

    const std::filesystem::path& entryPath() const { return entry_; }
    // The Exec value for a program path, quoted as desktop entries require.
    static std::string execValue(const std::filesystem::path& executable);
    // A text as a desktop entry's string value: on one line, reading back as written.
    static std::string stringValue(const std::string& text);

private:
    std::string displayName_;
    std::filesystem::path executable_;
    std::filesystem::path entry_;
};

} // namespace talvora
