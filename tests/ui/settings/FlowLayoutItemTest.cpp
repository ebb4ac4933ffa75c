#include "ui/settings/FlowLayoutItem.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace talvora {
namespace {

// The chips of a run as the page lays them out: fixed-size children in a FlowLayout of a given width.
class FlowLayoutItemTest : public ::testing::Test {
protected:
    FlowLayoutItemTest() {
        registerFlowLayoutQmlType();
        window_.resize(200, 200);
        window_.show();
    }

    QQuickItem* make(const QByteArray& children, qreal width, qreal spacing) {
        QQmlComponent component(&engine_);
        component.setData(
            "import QtQuick\nimport Talvora.Layout\nFlowLayout { width: " + QByteArray::number(width) +
                "; spacing: " + QByteArray::number(spacing) + "\n" + children + "}",
            QUrl());
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_NE(root_, nullptr) << component.errorString().toStdString();
        root_->setParentItem(window_.contentItem());
        testing::processEventsUntil([&] { return root_->implicitHeight() > 0; }, std::chrono::seconds(2));
        return root_.get();
    }
    static QByteArray chip(int w, int h) {
        return "Item { implicitWidth: " + QByteArray::number(w) +
               "; implicitHeight: " + QByteArray::number(h) + " }\n";
    }

    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
};

TEST_F(FlowLayoutItemTest, PlacesChildrenAndReportsTheHeightOfItsRows) {
    QQuickItem* flow = make(chip(40, 10) + chip(54, 10) + chip(10, 14), 100, 6);
    const auto children = flow->childItems();
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0]->position(), QPointF(0, 0));
    EXPECT_EQ(children[1]->position(), QPointF(46, 0));
    EXPECT_EQ(children[2]->position(), QPointF(0, 16));
    EXPECT_EQ(flow->implicitHeight(), 30);

    // A narrower width wraps again; a child that grows moves the ones after it.
    flow->setWidth(60);
    testing::processEventsUntil([&] { return children[1]->y() > 0; }, std::chrono::seconds(2));
    EXPECT_EQ(children[1]->position(), QPointF(0, 16));
    EXPECT_EQ(children[2]->position(), QPointF(0, 32));
    EXPECT_EQ(flow->implicitHeight(), 46);
    children[0]->setImplicitHeight(20);
    testing::processEventsUntil([&] { return children[1]->y() > 16; }, std::chrono::seconds(2));
    EXPECT_EQ(children[1]->position(), QPointF(0, 26));

    // A hidden child takes no place: the last one now fits beside the first.
    children[1]->setVisible(false);
    testing::processEventsUntil([&] { return children[2]->y() == 0; }, std::chrono::seconds(2));
    EXPECT_EQ(children[2]->position(), QPointF(46, 0));
    EXPECT_EQ(flow->implicitHeight(), 20);
}

} // namespace
} // namespace talvora
