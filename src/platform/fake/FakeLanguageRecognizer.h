#pragma once

#include "platform/LanguageRecognizer.h"

#include <map>
#include <mutex>
#include <vector>

namespace talvora {

// Scripted answers: an exact text gets its own answer, any other text `defaultAnswer`.
class FakeLanguageRecognizer : public LanguageRecognizer {
public:
    std::map<std::string, std::optional<std::string>, std::less<>> answers;
    std::optional<std::string> defaultAnswer;

    std::optional<std::string> dominantLanguage(std::string_view text) override {
        std::lock_guard lock(mutex_);
        asked_.emplace_back(text);
        if (auto it = answers.find(text); it != answers.end()) return it->second;
        return defaultAnswer;
    }

    // The texts asked about, in order.
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

} // namespace talvora
