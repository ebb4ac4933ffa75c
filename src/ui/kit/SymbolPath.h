#pragma once

#include <QPainterPath>
#include <QStringView>

#include <optional>

namespace talvora {

// The path data of the symbols ("M 5 12.5 L 10 17.5 A 3 3 0 0 1 ..."): the SVG path commands M, L, H, V,
// C, S, Q, T, A and Z, in absolute and relative form, numbers separated by spaces or commas; it begins
// with a move.
struct SymbolPath {
    // Nothing when the data is malformed (an unknown command, a number missing): a symbol then draws
    // nothing rather than half a shape.
    static std::optional<QPainterPath> parse(QStringView data);
};

} // namespace talvora
