#include "ui/kit/SymbolPath.h"

#include <QByteArray>
#include <QPointF>
#include <QTransform>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace talvora {

namespace {

class SymbolPathReader {
public:
    explicit SymbolPathReader(const QByteArray& text) : text_(text) {}

    void skipSeparators() {
        while (at_ < text_.size() && (std::isspace(static_cast<unsigned char>(text_[at_])) || text_[at_] == ','))
            ++at_;
    }
    bool atEnd() {
        skipSeparators();
        return at_ >= text_.size();
    }
    // The next command letter, if one comes next.
    std::optional<char> command() {
        skipSeparators();
        if (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) return text_[at_++];
        return std::nullopt;
    }
    bool numberFollows() {
        skipSeparators();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
    }
    std::optional<double> number() {
        if (!numberFollows()) return std::nullopt;
        const char* begin = text_.constData() + at_;
        char* end = nullptr;
        const double value = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(value)) return std::nullopt;
        at_ += static_cast<int>(end - begin);
        return value;
    }
    // An arc's flag: one digit, which may stand right before the next number.
    std::optional<bool> flag() {
        skipSeparators();
        if (at_ < text_.size() && (text_[at_] == '0' || text_[at_] == '1')) return text_[at_++] == '1';
        return std::nullopt;
    }

private:
    const QByteArray& text_;
    int at_ = 0;
};

// An elliptical arc from `from` to `to` as cubic curves (the SVG arc's endpoint form, turned into its
// centre form, in pieces of at most a quarter turn).
void arcTo(QPainterPath& path, QPointF from, double rx, double ry, double rotationDegrees, bool large, bool sweep,
           QPointF to) {
    if (from == to) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    const double phi = rotationDegrees * std::numbers::pi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    // Radii too small to reach are scaled up until they just do.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double factor = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    if (large == sweep) factor = -factor;
    const double cx1 = factor * rx * y1 / ry, cy1 = -factor * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
    const auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double start = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;

    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / pieces;
    const double handle = 4.0 / 3.0 * std::tan(step / 4);
    const auto point = [&](double t) {
        const double ex = rx * std::cos(t), ey = ry * std::sin(t);
        return QPointF(cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey);
    };
    const auto tangent = [&](double t) {
        const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
        return QPointF(cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey);
    };
    double t = start;
    for (int i = 0; i < pieces; ++i) {
        const double next = t + step;
        const QPointF end = i + 1 == pieces ? to : point(next);
        path.cubicTo(point(t) + handle * tangent(t), end - handle * tangent(next), end);
        t = next;
    }
}

} // namespace

std::optional<QPainterPath> SymbolPath::parse(QStringView data) {
    const QByteArray text = data.toLatin1();
    SymbolPathReader reader(text);
    QPainterPath path;
    QPointF current, subpathStart, lastControl;
    char previous = 0;
    char command = 0;
    while (!reader.atEnd()) {
        if (auto next = reader.command())
            command = *next;
        else if (command == 0 || command == 'Z' || command == 'z')
            return std::nullopt; // numbers with no command to take them
        // A path begins where a move puts the pen.
        if (previous == 0 && command != 'M' && command != 'm') return std::nullopt;
        const bool relative = std::islower(static_cast<unsigned char>(command));
        const QPointF origin = relative ? current : QPointF();
        const auto point = [&]() -> std::optional<QPointF> {
            auto x = reader.number();
            auto y = x ? reader.number() : std::nullopt;
            if (!y) return std::nullopt;
            return QPointF(*x, *y) + origin;
        };
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        switch (upper) {
        case 'M': {
            auto p = point();
            if (!p) return std::nullopt;
            path.moveTo(*p);
            current = subpathStart = *p;
            // Pairs after a move are lines.
            command = relative ? 'l' : 'L';
            break;
        }
        case 'L': {
            auto p = point();
            if (!p) return std::nullopt;
            path.lineTo(*p);
            current = *p;
            break;
        }
        case 'H': {
            auto x = reader.number();
            if (!x) return std::nullopt;
            current.setX(*x + origin.x());
            path.lineTo(current);
            break;
        }
        case 'V': {
            auto y = reader.number();
            if (!y) return std::nullopt;
            current.setY(*y + origin.y());
            path.lineTo(current);
            break;
        }
        case 'C': {
            auto c1 = point(), c2 = c1 ? point() : std::nullopt, p = c2 ? point() : std::nullopt;
            if (!p) return std::nullopt;
            path.cubicTo(*c1, *c2, *p);
            lastControl = *c2;
            current = *p;
            break;
        }
        case 'S': {
            const bool follows = previous == 'C' || previous == 'S';
            const QPointF c1 = follows ? 2 * current - lastControl : current;
            auto c2 = point(), p = c2 ? point() : std::nullopt;
            if (!p) return std::nullopt;
            path.cubicTo(c1, *c2, *p);
            lastControl = *c2;
            current = *p;
            break;
        }
        case 'Q': {
            auto c = point(), p = c ? point() : std::nullopt;
            if (!p) return std::nullopt;
            path.quadTo(*c, *p);
            lastControl = *c;
            current = *p;
            break;
        }
        case 'T': {
            const bool follows = previous == 'Q' || previous == 'T';
            const QPointF c = follows ? 2 * current - lastControl : current;
            auto p = point();
            if (!p) return std::nullopt;
            path.quadTo(c, *p);
            lastControl = c;
            current = *p;
            break;
        }
        case 'A': {
            auto rx = reader.number(), ry = rx ? reader.number() : std::nullopt;
            auto rotation = ry ? reader.number() : std::nullopt;
            auto large = rotation ? reader.flag() : std::nullopt;
            auto sweep = large ? reader.flag() : std::nullopt;
            auto p = sweep ? point() : std::nullopt;
            if (!p) return std::nullopt;
            arcTo(path, current, *rx, *ry, *rotation, *large, *sweep, *p);
            current = *p;
            break;
        }
        case 'Z':
            path.closeSubpath();
            current = subpathStart;
            break;
        default: return std::nullopt;
        }
        previous = upper;
    }
    return path;
}

} // namespace talvora
