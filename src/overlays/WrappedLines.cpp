#include "overlays/WrappedLines.h"

#include <cmath>

namespace talvora {

std::size_t wrappedLineCount(std::string_view text, double lineWidth,
                             const std::function<double(std::string_view)>& width) {
    if (lineWidth <= 0 || !width) return 1;
    const double space = width(" ");
    std::size_t lines = 1;
    double used = 0; // width taken on the last line
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const double w = width(word);
        if (used > 0 && used + space + w <= lineWidth) {
            used += space + w;
            continue;
        }
        if (used > 0) ++lines;
        // A word wider than a line fills whole lines and leaves its rest on the last.
        const double whole = std::max(std::ceil(w / lineWidth) - 1, 0.0);
        lines += static_cast<std::size_t>(whole);
        used = w - whole * lineWidth;
    }
    return lines;
}

} // namespace talvora
