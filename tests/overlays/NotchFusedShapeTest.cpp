#include "overlays/NotchFusedShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace talvora {
namespace {

// A number rounded to 4 decimals, without trailing zeros.
std::string num(double v) {
    if (std::abs(v) < 5e-5) v = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}
std::string pt(PathPoint p) { return num(p.x) + " " + num(p.y); }

// The outline as one line per segment: "M x y", "L x y", "C c1 c2 to", "A centre r radius sweep
// degrees to", "Z".
std::vector<std::string> segments(const Path& path) {
    std::vector<std::string> out;
    for (const PathElement& e : path) {
        switch (e.kind) {
        case PathElement::Kind::MoveTo: out.push_back("M " + pt(e.to)); break;
        case PathElement::Kind::LineTo: out.push_back("L " + pt(e.to)); break;
        case PathElement::Kind::CubicTo:
            out.push_back("C " + pt(e.control1) + ", " + pt(e.control2) + ", " + pt(e.to));
            break;
        case PathElement::Kind::ArcTo:
            out.push_back("A " + pt(e.center) + " r" + num(e.radius) + " " +
                          num(e.sweepAngle * 180 / 3.141592653589793) + "deg to " + pt(e.to));
            break;
        case PathElement::Kind::Close: out.push_back("Z"); break;
        }
    }
    return out;
}

// Every arc starts where the segment before it ended.
void expectArcsContinue(const Path& path) {
    PathPoint current;
    for (const PathElement& e : path) {
        if (e.kind == PathElement::Kind::ArcTo) {
            const PathPoint start{e.center.x + e.radius * std::cos(e.startAngle),
                                  e.center.y + e.radius * std::sin(e.startAngle)};
            EXPECT_NEAR(start.x, current.x, 1e-9);
            EXPECT_NEAR(start.y, current.y, 1e-9);
        }
        if (e.kind != PathElement::Kind::Close) current = e.to;
    }
}

const PathRect kRect{0, 0, 200, 40};

TEST(NotchFusedShapeTest, ColumnWithShouldersWidensIntoTheBody) {
    // side 50, shoulder 8, upper corners 12, bottom corners 40 − 24 − 12 = 4.
    const NotchFusedShape shape{100, 24, 12, 8};
    const Path path = shape.path(kRect);
    EXPECT_EQ(segments(path), (std::vector<std::string>{
                                  "M 50 0",
                                  "L 50 16",
                                  "C 50 20.4184, 46.4184 24, 42 24",
                                  "L 12 24",
                                  "A 12 36 r12 -90deg to 0 36",
                                  "A 4 36 r4 -90deg to 4 40",
                                  "L 196 40",
                                  "A 196 36 r4 -90deg to 200 36",
                                  "A 188 36 r12 -90deg to 188 24",
                                  "L 158 24",
                                  "C 153.5816 24, 150 20.4184, 150 16",
                                  "L 150 0",
                                  "Z",
                              }));
    expectArcsContinue(path);
}

TEST(NotchFusedShapeTest, WithoutAColumnTheTopCornersFlareIntoTheTopEdge) {
    // f0 = min(20, 50, 8) = 8; bottom corners min(32, 92, 12) = 12.
    const Path path = NotchFusedShape{100, 0, 12, 8}.path(kRect);
    EXPECT_EQ(segments(path), (std::vector<std::string>{
                                  "M 50 0",
                                  "L 0 0",
                                  "C 4.4184 0, 8 3.5816, 8 8",
                                  "L 8 28",
                                  "A 20 28 r12 -90deg to 20 40",
                                  "L 180 40",
                                  "A 180 28 r12 -90deg to 192 28",
                                  "L 192 8",
                                  "C 192 3.5816, 195.5816 0, 200 0",
                                  "Z",
                              }));
    expectArcsContinue(path);

    // The housing's width then only moves the starting point.
    std::vector<std::string> other = segments(NotchFusedShape{160, 0, 12, 8}.path(kRect));
    std::vector<std::string> same = segments(path);
    EXPECT_EQ(other.front(), "M 20 0");
    EXPECT_EQ(std::vector<std::string>(other.begin() + 1, other.end()),
              std::vector<std::string>(same.begin() + 1, same.end()));

    // A flare larger than a quarter of the width or half the height is limited by them.
    const Path small = NotchFusedShape{0, 0, 0, 50}.path(PathRect{0, 0, 40, 30});
    EXPECT_EQ(segments(small)[2], "C 5.523 0, 10 4.477, 10 10");
}

TEST(NotchFusedShapeTest, DegenerateInputs) {
    // No area: no outline.
    const NotchFusedShape shape{100, 24, 12, 8};
    EXPECT_TRUE(shape.path(PathRect{0, 0, 0, 40}).empty());
    EXPECT_TRUE(shape.path(PathRect{0, 0, 200, -1}).empty());

    // A housing as wide as the rectangle: no shoulders, no upper corners; a rectangle with rounded
    // bottom corners (40 − 24 = 16 of room, limited to 12).
    EXPECT_EQ(segments(NotchFusedShape{250, 24, 12, 8}.path(PathRect{0, 0, 100, 40})),
              (std::vector<std::string>{"M 0 0", "L 0 24", "L 0 28", "A 12 28 r12 -90deg to 12 40", "L 88 40",
                                        "A 88 28 r12 -90deg to 100 28", "L 100 24", "L 100 0", "Z"}));

    // No column and no flare: a straight full-width top edge and rounded bottom corners.
    EXPECT_EQ(segments(NotchFusedShape{100, 0, 12, 0}.path(kRect)),
              (std::vector<std::string>{"M 50 0", "L 0 0", "L 0 28", "A 12 28 r12 -90deg to 12 40",
                                        "L 188 40", "A 188 28 r12 -90deg to 200 28", "L 200 0", "Z"}));

    // Negative lengths behave as 0: a plain rectangle.
    EXPECT_EQ(segments(NotchFusedShape{-5, -3, -12, -8}.path(PathRect{10, 5, 100, 40})),
              (std::vector<std::string>{"M 60 5", "L 10 5", "L 10 45", "L 110 45", "L 110 5", "Z"}));
}

TEST(NotchFusedShapeTest, AColumnDeeperThanTheRectangleStaysInside) {
    // Treated as the rectangle's height: no room for bottom corners, nor for upper ones below the
    // column; every point of the outline lies within the rectangle.
    const Path path = NotchFusedShape{100, 60, 12, 8}.path(kRect);
    EXPECT_EQ(segments(path),
              (std::vector<std::string>{"M 50 0", "L 50 32", "C 50 36.4184, 46.4184 40, 42 40", "L 0 40",
                                        "L 200 40", "L 158 40", "C 153.5816 40, 150 36.4184, 150 32",
                                        "L 150 0", "Z"}));
    // A shallow body under the column: the upper corners fit in what is left below it.
    // (Each corner arc is a quarter circle, so it lies between its two ends.)
    const Path shallow = NotchFusedShape{100, 30, 12, 8}.path(kRect);
    ASSERT_FALSE(shallow.empty());
    for (const PathElement& e : shallow) {
        if (e.kind == PathElement::Kind::Close) continue;
        EXPECT_GE(e.to.y, -1e-9);
        EXPECT_LE(e.to.y, 40 + 1e-9);
    }
    expectArcsContinue(shallow);
}

TEST(NotchFusedShapeTest, RoundedRectangleLimitsItsRadii) {
    EXPECT_TRUE(roundedRectPath(PathRect{0, 0, 0, 10}, 4, 4).empty());
    const Path path = roundedRectPath(PathRect{0, 0, 100, 24}, 7, 30);
    EXPECT_EQ(segments(path),
              (std::vector<std::string>{"M 7 0", "L 93 0", "A 93 7 r7 90deg to 100 7", "L 100 12",
                                        "A 88 12 r12 90deg to 88 24", "L 12 24", "A 12 12 r12 90deg to 0 12",
                                        "L 0 7", "A 7 7 r7 90deg to 7 0", "Z"}));
    expectArcsContinue(path);
}

} // namespace
} // namespace talvora
