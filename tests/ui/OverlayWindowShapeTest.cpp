#include "ui/overlays/OverlayWindowShape.h"
#include "overlays/NotchFusedShape.h"
#include "platform/fake/FakeDesktopCompositing.h"
#include "ui/overlays/IslandShapeItem.h"
#include "ui/overlays/OverlayQmlTypes.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

struct ShapeCase {
    std::string name;
    QPainterPath outline;
    std::vector<QPoint> inside;
    std::vector<QPoint> outside;
};

QPainterPath roundedRect(double x, double y, double w, double h, double top, double bottom) {
    return IslandShapeItem::toPainterPath(roundedRectPath({x, y, w, h}, top, bottom));
}

// The island fused with a housing 180 wide: a column 32 deep with concave shoulders into a body
// 400 × 120 with corners of 20.
QPainterPath fusedIsland() {
    NotchFusedShape shape;
    shape.cutoutWidth = 180;
    shape.barHeight = 32;
    shape.cornerRadius = 20;
    shape.flare = 10;
    return IslandShapeItem::toPainterPath(shape.path({0, 0, 400, 120}));
}

// Without a column: the top corners flare out into the top edge.
QPainterPath flaredIsland() {
    NotchFusedShape shape;
    shape.cornerRadius = 14;
    shape.flare = 12;
    return IslandShapeItem::toPainterPath(shape.path({24, 24, 300, 37}));
}

std::vector<ShapeCase> shapeCases() {
    return {
        {"capsule 100x28 at a fraction",
         roundedRect(10.4, 5, 100, 28, 14, 14),
         {{60, 19}, {12, 19}, {108, 19}, {60, 5}, {60, 32}, {25, 7}},
         {{10, 5}, {11, 6}, {109, 5}, {110, 32}, {11, 32}, {9, 19}, {111, 19}, {60, 33}, {60, 4}}},
        {"square top, round bottom",
         roundedRect(0, 0, 200, 60, 0, 16),
         {{0, 0}, {199, 0}, {100, 59}, {0, 40}},
         {{0, 59}, {199, 59}, {1, 58}, {200, 0}, {100, 60}}},
        {"fused island",
         fusedIsland(),
         {{200, 0}, {111, 0}, {288, 0}, {200, 100}, {10, 60}, {390, 60}, {200, 119}, {5, 40}},
         {{0, 0}, {100, 0}, {299, 0}, {399, 0}, {0, 119}, {399, 119}, {1, 33}, {105, 20}, {295, 20}}},
        {"flared island",
         flaredIsland(),
         {{30, 24}, {317, 24}, {174, 24}, {174, 60}, {40, 40}},
         {{24, 60}, {323, 60}, {25, 35}, {322, 35}, {174, 61}, {23, 24}}},
    };
}

TEST(OutlineRegionTest, CoversTheInsideOfEachOutlineAndLeavesItsCornersOut) {
    for (const ShapeCase& c : shapeCases()) {
        SCOPED_TRACE(c.name);
        const QRegion region = outlineRegion(c.outline);
        for (QPoint p : c.inside) EXPECT_TRUE(region.contains(p)) << p.x() << "," << p.y();
        for (QPoint p : c.outside) EXPECT_FALSE(region.contains(p)) << p.x() << "," << p.y();
    }
}

// Pixel by pixel against the painter's own test of the outline: they may differ only where the outline
// passes within a third of a pixel of the pixel's centre.
TEST(OutlineRegionTest, AgreesWithTheOutlineAtEveryPixelAwayFromItsEdge) {
    for (const ShapeCase& c : shapeCases()) {
        SCOPED_TRACE(c.name);
        const QRegion region = outlineRegion(c.outline);
        const QRect bounds = c.outline.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
        int checked = 0;
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            for (int x = bounds.left(); x <= bounds.right(); ++x) {
                const QPointF centre(x + 0.5, y + 0.5);
                const bool in = c.outline.contains(centre);
                bool nearEdge = false;
                for (QPointF d : {QPointF(-0.34, 0), QPointF(0.34, 0), QPointF(0, -0.34), QPointF(0, 0.34)})
                    nearEdge = nearEdge || c.outline.contains(centre + d) != in;
                if (nearEdge) continue;
                ++checked;
                ASSERT_EQ(region.contains(QPoint(x, y)), in) << x << "," << y;
            }
        }
        EXPECT_GT(checked, 1000);
    }
}

TEST(OutlineRegionTest, EmptyAndDegenerateOutlinesCoverNothing) {
    EXPECT_TRUE(outlineRegion(QPainterPath()).isEmpty());
    EXPECT_TRUE(outlineRegion(roundedRect(0, 0, 0, 20, 5, 5)).isEmpty());
    QPainterPath line(QPointF(0, 0));
    line.lineTo(50, 0);
    EXPECT_TRUE(outlineRegion(line).isEmpty());
}

TEST(OutlineRegionTest, FollowsThePathsFillRule) {
    QPainterPath nested;
    nested.addRect(0, 0, 40, 40);
    nested.addRect(10, 10, 20, 20); // same direction: a hole only by the odd-even rule
    EXPECT_FALSE(outlineRegion(nested).contains(QPoint(20, 20)));
    nested.setFillRule(Qt::WindingFill);
    EXPECT_TRUE(outlineRegion(nested).contains(QPoint(20, 20)));
    EXPECT_TRUE(outlineRegion(nested).contains(QPoint(5, 5)));
}

TEST(OutlineRegionTest, RowsAlikeMakeOneRectangle) {
    QPainterPath rect;
    rect.addRect(3, 4, 50, 30);
    const QRegion region = outlineRegion(rect);
    EXPECT_EQ(region.rectCount(), 1);
    EXPECT_EQ(region.boundingRect(), QRect(3, 4, 50, 30));
}

// A small overlay scene: a capsule with its outline, a button that is hidden, one that is fully
// transparent, and an outline that reaches out of a clipping parent.
constexpr const char* kScene = R"(
import QtQuick
import Talvora.Overlays
Item {
    width: 300; height: 100
    Rectangle {
        objectName: "capsule"
        x: 20; y: 10; width: 120; height: 28; radius: 14
        OverlayOutline { anchors.fill: parent; radius: parent.radius }
    }
    Item {
        objectName: "hidden"
        visible: false
        OverlayOutline { x: 200; y: 10; width: 22; height: 22; radius: 11 }
    }
    Item {
        objectName: "transparent"
        opacity: 0
        OverlayOutline { x: 240; y: 10; width: 22; height: 22; radius: 11 }
    }
    Item {
        objectName: "clipper"
        x: 20; y: 50; width: 60; height: 20; clip: true
        OverlayOutline { x: -10; y: 0; width: 200; height: 40; radius: 0 }
    }
}
)";

class OverlayWindowShapeTest : public ::testing::Test {
protected:
    OverlayWindowShapeTest() {
        registerOverlayQmlTypes();
        QQmlComponent component(&engine_);
        component.setData(kScene, QUrl::fromLocalFile(QStringLiteral("/overlay-scene.qml")));
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root_) << component.errorString().toStdString();
        if (root_) root_->setParentItem(window_.contentItem());
        window_.resize(300, 100);
    }
    ~OverlayWindowShapeTest() override { root_.reset(); }

    QQuickItem* item(const char* name) { return root_->findChild<QQuickItem*>(QLatin1String(name)); }

    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    FakeDesktopCompositing compositing_{false};
};

TEST_F(OverlayWindowShapeTest, OutlinesAreTheShownOnesWithinTheirClipping) {
    const QRegion outlines = OverlayWindowShape::visibleOutlines(window_);
    EXPECT_TRUE(outlines.contains(QPoint(80, 24)));   // the capsule's middle
    EXPECT_FALSE(outlines.contains(QPoint(20, 10)));  // its rounded corner
    EXPECT_FALSE(outlines.contains(QPoint(210, 20))); // hidden
    EXPECT_FALSE(outlines.contains(QPoint(250, 20))); // transparent
    EXPECT_TRUE(outlines.contains(QPoint(50, 60)));
    EXPECT_FALSE(outlines.contains(QPoint(12, 60))); // cut by the clipping parent
    EXPECT_FALSE(outlines.contains(QPoint(100, 60)));
    EXPECT_FALSE(outlines.contains(QPoint(50, 75)));
}

TEST_F(OverlayWindowShapeTest, ClipsTheWindowOnlyWhileNothingComposites) {
    FakeDesktopCompositing compositing(true);
    OverlayWindowShape shape(&window_, &compositing);
    EXPECT_FALSE(shape.isShaping());
    EXPECT_TRUE(window_.mask().isEmpty());

    compositing.set(false);
    EXPECT_TRUE(shape.isShaping());
    EXPECT_EQ(window_.mask(), OverlayWindowShape::visibleOutlines(window_));
    EXPECT_TRUE(window_.mask().contains(QPoint(80, 24)));

    compositing.set(true);
    EXPECT_FALSE(shape.isShaping());
    EXPECT_TRUE(window_.mask().isEmpty());

    compositing.set(false);
    EXPECT_FALSE(window_.mask().isEmpty());
}

TEST_F(OverlayWindowShapeTest, TheClipFollowsTheOutlinesAsTheyChange) {
    OverlayWindowShape shape(&window_, &compositing_);
    ASSERT_TRUE(shape.isShaping());
    QQuickItem* capsule = item("capsule");
    capsule->setWidth(200);
    item("hidden")->setVisible(true);
    shape.refresh();
    EXPECT_TRUE(window_.mask().contains(QPoint(200, 24)));
    EXPECT_TRUE(window_.mask().contains(QPoint(211, 21)));

    // Nothing shown: the window shows nothing (an empty mask would show all of it).
    root_->setOpacity(0);
    shape.refresh();
    EXPECT_EQ(window_.mask(), OverlayWindowShape::hiddenMask());
}

TEST_F(OverlayWindowShapeTest, WithoutAStatusTheWindowIsNeverClipped) {
    OverlayWindowShape shape(&window_, nullptr);
    shape.refresh();
    EXPECT_FALSE(shape.isShaping());
    EXPECT_TRUE(window_.mask().isEmpty());
}

TEST_F(OverlayWindowShapeTest, StopsListeningWithTheWindow) {
    FakeDesktopCompositing compositing(false);
    {
        QQuickWindow window;
        new OverlayWindowShape(&window, &compositing);
        EXPECT_EQ(compositing.observerCount(), 1u);
    }
    EXPECT_EQ(compositing.observerCount(), 0u);
    compositing.set(true); // reaches no deleted window
}

} // namespace
} // namespace talvora
