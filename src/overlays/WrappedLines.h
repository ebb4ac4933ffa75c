#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace talvora {

// How many lines a text takes when it is wrapped at its spaces into lines `lineWidth` wide, `width`
// giving the drawn width of a piece of it. A word wider than a line is broken over as many lines as it
// needs. At least one line, also for an empty text.
std::size_t wrappedLineCount(std::string_view text, double lineWidth,
                             const std::function<double(std::string_view)>& width);

} // namespace talvora
