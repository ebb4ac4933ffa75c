#include "context/UserTextInputAppList.h"

#include "foundation/Text.h"

#include <algorithm>

namespace talvora::usertextinputapplist {

namespace {

std::string key(std::string_view s) { return text::lowercased(text::trimmed(s)); }

std::optional<std::string_view> usable(std::optional<std::string_view> bundleID) {
    if (!bundleID) return std::nullopt;
    std::string_view trimmed = text::trimmed(*bundleID);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

} // namespace

bool matches(std::string_view a, std::string_view b) { return key(a) == key(b); }

bool contains(std::optional<std::string_view> bundleID, const std::vector<std::string>& list) {
    auto id = usable(bundleID);
    if (!id) return false;
    const std::string wanted = key(*id);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return key(item) == wanted; });
}

std::vector<std::string> sanitized(const std::vector<std::string>& list) {
    std::vector<std::string> kept;
    std::vector<std::string> keys;
    for (const auto& item : list) {
        std::string_view trimmed = text::trimmed(item);
        if (trimmed.empty()) continue;
        std::string k = key(trimmed);
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) continue;
        keys.push_back(std::move(k));
        kept.emplace_back(trimmed);
    }
    if (kept.size() > kLimit) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kLimit));
    return kept;
}

std::vector<std::string> adding(std::optional<std::string_view> bundleID, std::vector<std::string> list) {
    auto id = usable(bundleID);
    if (!id || contains(id, list)) return list;
    list.emplace_back(*id);
    if (list.size() > kLimit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kLimit));
    return list;
}

std::vector<std::string> removing(std::optional<std::string_view> bundleID, std::vector<std::string> list) {
    auto id = usable(bundleID);
    if (!id) return list;
    const std::string wanted = key(*id);
    std::erase_if(list, [&](const std::string& item) { return key(item) == wanted; });
    return list;
}

} // namespace talvora::usertextinputapplist
