#include "context/CopyPromptApp.h"

#include "foundation/Text.h"

namespace talvora {

std::optional<CopyPromptApp> CopyPromptApp::named(std::string_view bundleID,
                                                  std::optional<std::string_view> localizedName) {
    const std::string_view id = text::trimmed(bundleID);
    if (id.empty()) return std::nullopt;
    const std::string_view name = localizedName ? text::trimmed(*localizedName) : std::string_view{};
    return CopyPromptApp{std::string(id), std::string(name.empty() ? id : name)};
}

std::optional<CopyPromptApp>
CopyPromptApp::offeredForAlwaysPaste(CopyPromptReason reason, std::string_view frontmostBundleID,
                                     std::optional<std::string_view> localizedName,
                                     std::string_view ownBundleID, bool alwaysAcceptsPaste) {
    if (reason != CopyPromptReason::NoEditableField || alwaysAcceptsPaste) return std::nullopt;
    auto app = named(frontmostBundleID, localizedName);
    if (!app || app->bundleID == text::trimmed(ownBundleID)) return std::nullopt;
    return app;
}

} // namespace talvora
