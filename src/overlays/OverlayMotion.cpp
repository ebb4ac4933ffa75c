#include "overlays/OverlayMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvora {

Spring::Motion Spring::step(Motion from, double target, double seconds) const {
    if (!(seconds > 0)) return from;
    if (!(response > 0)) return {target, 0};
    const double omega = 2 * std::numbers::pi / response; // undamped angular frequency
    const double zeta = std::max(0.0, dampingFraction);
    const double x0 = from.value - target, v0 = from.velocity;
    const double t = seconds;
    double x = 0, v = 0;
    if (zeta < 1) {
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        const double a = x0, b = (v0 + zeta * omega * x0) / wd;
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        x = decay * (a * c + b * s);
        v = decay * ((b * wd - zeta * omega * a) * c - (a * wd + zeta * omega * b) * s);
    } else if (zeta == 1) {
        const double decay = std::exp(-omega * t);
        const double b = v0 + omega * x0;
        x = decay * (x0 + b * t);
        v = decay * (b - omega * (x0 + b * t));
    } else {
        const double root = omega * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
        const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
        const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
        x = c1 * e1 + c2 * e2;
        v = c1 * r1 * e1 + c2 * r2 * e2;
    }
    return {target + x, v};
}

double Spring::settlingSeconds() const {
    if (!(response > 0)) return 0;
    // Walk the motion of a unit jump in small steps until it stays within 1%.
    constexpr double kStep = 1.0 / 240;
    Motion m{1, 0};
    double lastOutside = 0;
    for (double t = kStep; t < 20 * response; t += kStep) {
        m = step(m, 0, kStep);
        if (std::abs(m.value) > 0.01) lastOutside = t;
    }
    return lastOutside + kStep;
}

namespace {
// The y of a cubic Bézier timing curve from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2)
// at the given x.
double bezierTiming(double x1, double y1, double x2, double y2, double x) {
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    auto at = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // x(t) rises monotonically for these curves: bisect for t.
    double lo = 0, hi = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        (at(x1, x2, t) < x ? lo : hi) = t;
    }
    return at(y1, y2, t);
}
} // namespace

double OverlayMotion::easeInOut(double progress) { return bezierTiming(0.42, 0, 0.58, 1, progress); }
double OverlayMotion::easeOut(double progress) { return bezierTiming(0, 0, 0.58, 1, progress); }

} // namespace talvora
