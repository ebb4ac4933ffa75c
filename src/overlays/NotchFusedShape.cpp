#include "overlays/NotchFusedShape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvora {

namespace {

// Builds an outline, skipping lines that go nowhere.
class PathBuilder {
public:
    void move(PathPoint p) {
        path_.push_back(PathElement::move(p));
        current_ = p;
    }
    void line(PathPoint p) {
        if (near(p, current_)) return;
        path_.push_back(PathElement::line(p));
        current_ = p;
    }
    void cubic(PathPoint c1, PathPoint c2, PathPoint p) {
        path_.push_back(PathElement::cubic(c1, c2, p));
        current_ = p;
    }
    // A circular arc of radius r tangent to the line from the current point to `corner` and to the
    // line from `corner` to `towards`, preceded by a line to its first tangent point; nothing when r
    // is not positive or the lines do not make a corner.
    void cornerArc(PathPoint corner, PathPoint towards, double r) {
        if (!(r > 0)) return;
        const double ax = current_.x - corner.x, ay = current_.y - corner.y;
        const double bx = towards.x - corner.x, by = towards.y - corner.y;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        if (la <= 0 || lb <= 0) return;
        const double ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
        const double cosine = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
        const double angle = std::acos(cosine);
        // Straight on or doubling back: there is no corner to round.
        if (angle < 1e-9 || std::abs(angle - std::numbers::pi) < 1e-9) {
            line(corner);
            return;
        }
        const double along = r / std::tan(angle / 2);
        const PathPoint t1{corner.x + ux * along, corner.y + uy * along};
        const PathPoint t2{corner.x + vx * along, corner.y + vy * along};
        const double bisx = ux + vx, bisy = uy + vy, lbis = std::hypot(bisx, bisy);
        const double toCentre = r / std::sin(angle / 2);
        const PathPoint centre{corner.x + bisx / lbis * toCentre, corner.y + bisy / lbis * toCentre};
        line(t1);
        const double start = std::atan2(t1.y - centre.y, t1.x - centre.x);
        const double end = std::atan2(t2.y - centre.y, t2.x - centre.x);
        double sweep = end - start;
        while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
        while (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
        PathElement arc;
        arc.kind = PathElement::Kind::ArcTo;
        arc.to = t2;
        arc.center = centre;
        arc.radius = r;
        arc.startAngle = start;
        arc.sweepAngle = sweep;
        path_.push_back(arc);
        current_ = t2;
    }
    void close() { path_.push_back(PathElement::close()); }
    Path take() { return std::move(path_); }

private:
    static bool near(PathPoint a, PathPoint b) {
        return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9;
    }
    Path path_;
    PathPoint current_;
};

double nonNegative(double v) { return v > 0 ? v : 0; }

} // namespace

Path NotchFusedShape::path(const PathRect& rect) const {
    const double W = rect.width, H = rect.height;
    if (!(W > 0) || !(H > 0)) return {};
    const double minX = rect.x, minY = rect.y, maxX = rect.x + W, maxY = rect.y + H;
    const double k = kappa;

    const double c = cutoutWidth > 0 ? std::min(cutoutWidth, W) : 0;
    const double b = std::clamp(barHeight, 0.0, H);
    const double f0 = b > 0 ? 0 : nonNegative(std::min({H / 2, W / 4, flare}));
    const double side = (W - c) / 2;
    const double s = nonNegative(std::min({side, b, flare}));
    // The upper corners also stay within the rectangle: a column as deep as the rectangle leaves them
    // no room below it.
    const double rb = nonNegative(std::min({b, side - s, H - b, cornerRadius}));
    const double rc = nonNegative(std::min({H - b - rb - f0, (W - 2 * f0) / 2, cornerRadius}));

    PathBuilder p;
    auto bottomEdge = [&](double inset) {
        p.line({minX + inset, maxY - rc});
        if (rc > 0) {
            p.cornerArc({minX + inset, maxY}, {minX + inset + rc, maxY}, rc);
            p.line({maxX - inset - rc, maxY});
            p.cornerArc({maxX - inset, maxY}, {maxX - inset, maxY - rc}, rc);
        } else {
            p.line({maxX - inset, maxY});
        }
    };

    if (f0 > 0) {
        p.move({minX + side, minY});
        p.line({minX, minY});
        p.cubic({minX + k * f0, minY}, {minX + f0, minY + f0 - k * f0}, {minX + f0, minY + f0});
        bottomEdge(f0);
        p.line({maxX - f0, minY + f0});
        p.cubic({maxX - f0, minY + f0 - k * f0}, {maxX - k * f0, minY}, {maxX, minY});
        p.close();
        return p.take();
    }

    const bool shoulders = side > 0 && b > 0;
    p.move({minX + side, minY});
    if (shoulders) {
        p.line({minX + side, minY + b - s});
        p.cubic({minX + side, minY + b - s + k * s}, {minX + side - s + k * s, minY + b},
                {minX + side - s, minY + b});
    }
    p.line({minX + rb, minY + b});
    p.cornerArc({minX, minY + b}, {minX, minY + b + rb}, rb);
    bottomEdge(0);
    p.line({maxX, minY + b + rb});
    p.cornerArc({maxX, minY + b}, {maxX - rb, minY + b}, rb);
    if (shoulders) {
        p.line({maxX - side + s, minY + b});
        p.cubic({maxX - side + s - k * s, minY + b}, {maxX - side, minY + b - s + k * s},
                {maxX - side, minY + b - s});
        p.line({maxX - side, minY});
    } else {
        p.line({maxX, minY});
    }
    p.close();
    return p.take();
}

Path roundedRectPath(const PathRect& rect, double topRadius, double bottomRadius) {
    const double W = rect.width, H = rect.height;
    if (!(W > 0) || !(H > 0)) return {};
    const double limit = std::min(W, H) / 2;
    const double rt = std::clamp(topRadius, 0.0, limit), rbm = std::clamp(bottomRadius, 0.0, limit);
    const double minX = rect.x, minY = rect.y, maxX = rect.x + W, maxY = rect.y + H;
    PathBuilder p;
    p.move({minX + rt, minY});
    p.line({maxX - rt, minY});
    p.cornerArc({maxX, minY}, {maxX, minY + rt}, rt);
    p.line({maxX, maxY - rbm});
    p.cornerArc({maxX, maxY}, {maxX - rbm, maxY}, rbm);
    p.line({minX + rbm, maxY});
    p.cornerArc({minX, maxY}, {minX, maxY - rbm}, rbm);
    p.line({minX, minY + rt});
    p.cornerArc({minX, minY}, {minX + rt, minY}, rt);
    p.close();
    return p.take();
}

} // namespace talvora
