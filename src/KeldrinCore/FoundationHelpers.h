#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace talvora::keldrin {

// The elements that match a shell pattern under fnmatch() without flags ("*" and "?" also match "/"), in
// their order. A malformed pattern matches nothing.
std::vector<std::string> matchingGlob(const std::vector<std::string>& names, const std::string& pattern);

// Removes `character` from the end of the text while it ends with it, at most `upto` times.
std::string trimmingFromEnd(const std::string& text, char32_t character, int upto);

// A prefix of the text cut after its last sentence boundary (". ! ? line feed"), else after its last clause
// boundary (", ; : - en dash"), else before its last space, trimmed, as long as it encodes to at least
// `minTokenCount` ids; nothing otherwise.
std::optional<std::string>
lastNaturalBoundary(const std::string& text, int minTokenCount,
                    const std::function<std::vector<int>(const std::string&)>& encode);

// x rounded to `places` decimals, halves away from zero, in single precision throughout.
float roundedTo(float x, int places);

// Consecutive batches of `size` elements, the last holding the remainder. A size below 1 gives no batch.
template <class T> std::vector<std::vector<T>> batched(const std::vector<T>& elements, std::size_t size) {
    std::vector<std::vector<T>> batches;
    if (size == 0) return batches;
    for (std::size_t start = 0; start < elements.size(); start += size) {
        std::size_t end = std::min(elements.size(), start + size);
        batches.emplace_back(elements.begin() + static_cast<std::ptrdiff_t>(start),
                             elements.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return batches;
}

// The elements at their first occurrence, order kept.
template <class T> std::vector<T> orderedSet(const std::vector<T>& elements) {
    std::unordered_set<T> seen;
    std::vector<T> out;
    for (const T& element : elements) {
        if (seen.insert(element).second) out.push_back(element);
    }
    return out;
}

// Expands a leading "~" and makes a relative path absolute against the current folder. Does not check
// that the path exists.
std::string resolveAbsolutePath(const std::string& path);

} // namespace talvora::keldrin
