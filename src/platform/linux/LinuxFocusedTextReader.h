#pragma once

#include "platform/Accessibility.h"
#include "platform/FocusedTextReader.h"
#include "platform/FrontmostApplication.h"

namespace talvora {

// The keyboard focus of the frontmost application, through the accessibility interface: the element
// correction learning keeps after a paste and reads again later. Blocks while the application answers;
// use it off the main thread.
class LinuxFocusedTextReader : public FocusedTextReader {
public:
    LinuxFocusedTextReader(FrontmostApplicationReader& frontmost, Accessibility& accessibility)
        : frontmost_(frontmost), accessibility_(accessibility) {}

    std::shared_ptr<FocusedTextElement> focusedElement() override {
        auto application = frontmost_.frontmostApplication();
        if (!application) return nullptr;
        return accessibility_.frontApplicationElement(*application)->focusedElement();
    }
    std::optional<std::string> frontmostBundleIdentifier() override {
        auto application = frontmost_.frontmostApplication();
        if (!application) return std::nullopt;
        return application->bundleIdentifier;
    }

private:
    FrontmostApplicationReader& frontmost_;
    Accessibility& accessibility_;
};

} // namespace talvora
