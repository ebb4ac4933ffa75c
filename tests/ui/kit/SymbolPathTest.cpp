#include "ui/kit/SymbolPath.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>

namespace talvora {
namespace {

// The path data the symbols are written in: where each form of command takes the pen, seen through the
// area the path covers, and malformed data read as nothing.
TEST(SymbolPathTest, EachCommandFormDrawsWhereItSays) {
    struct Case {
        const char* name;
        const char* data;
        QRectF bounds;
    };
    const Case cases[] = {
        {"lines, absolute", "M 5 12.5 L 10 17.5 L 19 6.5", QRectF(QPointF(5, 6.5), QPointF(19, 17.5))},
        {"pairs after a move are lines", "M 3 3 10 4 6 20", QRectF(QPointF(3, 3), QPointF(10, 20))},
        {"relative, commas", "m 2,2 h 10 v 5 l -3,3 z", QRectF(QPointF(2, 2), QPointF(12, 10))},
        {"a circle of two half arcs (radius 9 about 12,12)", "M 3 12 a 9 9 0 1 0 18 0 a 9 9 0 1 0 -18 0 Z",
         QRectF(3, 3, 18, 18)},
        {"an arc whose radius is too small is widened to reach", "M 0 10 A 1 1 0 0 1 20 10",
         QRectF(QPointF(0, 0), QPointF(20, 10))},
        {"curves stay within their control points", "M 12 2 C 12.6 6.2 18.5 8.6 18.5 14.6 Q 12 24 5.5 14.8",
         QRectF(QPointF(5.5, 2), QPointF(18.5, 19.4))},
        {"numbers as script prints them", "M 1.2000000000000002 -0.30000000000000004 L 1e1 5",
         QRectF(QPointF(1.2, -0.3), QPointF(10, 5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = SymbolPath::parse(QString::fromLatin1(c.data));
        ASSERT_TRUE(path.has_value());
        const QRectF bounds = path->boundingRect();
        EXPECT_NEAR(bounds.left(), c.bounds.left(), 0.05);
        EXPECT_NEAR(bounds.top(), c.bounds.top(), 0.05);
        EXPECT_NEAR(bounds.right(), c.bounds.right(), 0.05);
        EXPECT_NEAR(bounds.bottom(), c.bounds.bottom(), 0.05);
    }
    for (const char* bad : {"M 1", "L 1 2", "M 1 2 X 3 4", "M 1 2 Z 3 4", "M 1 2 A 1 1 0 2 0 3 4", "M a b"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SymbolPath::parse(QString::fromLatin1(bad)), std::nullopt);
    }
    EXPECT_TRUE(SymbolPath::parse(u"")->isEmpty());
}

} // namespace
} // namespace talvora
