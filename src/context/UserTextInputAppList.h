#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a valid always-paste list is, and when two application identifiers name the same application:
// when, trimmed of white space and line breaks, their lower-case forms are equal. A valid list holds at
// most 200 trimmed, non-empty identifiers, no two of which match, oldest first.
namespace talvora::usertextinputapplist {

inline constexpr size_t kLimit = 200;

bool matches(std::string_view a, std::string_view b);
// False for an absent or blank identifier.
bool contains(std::optional<std::string_view> bundleID, const std::vector<std::string>& list);
// Items trimmed, blank and repeated ones dropped (the first form stays), the last 200 kept.
std::vector<std::string> sanitized(const std::vector<std::string>& list);
// The identifier trimmed and appended unless it is blank or already there; the oldest entries go once
// the list grows past 200.
std::vector<std::string> adding(std::optional<std::string_view> bundleID, std::vector<std::string> list);
// Every entry that matches the identifier removed; the others keep their order.
std::vector<std::string> removing(std::optional<std::string_view> bundleID, std::vector<std::string> list);

} // namespace talvora::usertextinputapplist
