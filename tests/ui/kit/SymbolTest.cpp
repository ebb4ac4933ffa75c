#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "ui/support/QmlSample.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::processEventsUntil;

class SymbolTest : public ::testing::Test {
protected:
    QQuickItem* show(const QByteArray& qml, QSize size) {
        return testing::showQmlSample(view_, qml, size, QStringLiteral("SymbolSample.qml"));
    }
    // The window as it is drawn after what changed so far.
    QImage drawn() {
        testing::drawFrames(*view_, 1, std::chrono::seconds(2));
        return view_->grabWindow();
    }

    testing::QtWarnings warnings_;
    std::unique_ptr<QQuickView> view_;
};

// A status symbol changes with the status it shows: the new shapes must be drawn, not the old ones.
TEST_F(SymbolTest, ASymbolWhoseNameChangesDrawsTheNewShapes) {
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    color: "white"
    Symbol { objectName: "changing"; x: 0; y: 0; name: "circle.dotted"; size: 32; color: "black" }
    Symbol { objectName: "reference"; x: 40; y: 0; name: "arrow.down.circle"; size: 32; color: "black" }
})",
                            QSize(80, 40));
    ASSERT_NE(root, nullptr);
    const QImage before = drawn();
    findNamedItem(root, "changing")->setProperty("name", "arrow.down.circle");
    const QImage after = drawn();
    const qreal ratio = view_->devicePixelRatio();
    const QRect left(0, 0, int(32 * ratio), int(32 * ratio));
    const QImage reference = after.copy(left.translated(int(40 * ratio), 0));
    EXPECT_NE(before.copy(left), reference) << "the two symbols differ to begin with";
    EXPECT_EQ(after.copy(left), reference);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// The extent of the pixels darker than mid-grey in a part of the picture (empty: none).
QRect inkIn(const QImage& image, const QRect& area) {
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    return ink;
}

// At every scale a desktop runs at (100 %, 150 %, 200 %; the ctest entries ".scale150" and ".scale200" run
// this under QT_SCALE_FACTOR), each symbol is drawn whole where its grid puts it, in the window's own
// pixels: not a logical-size picture cut to its top-left part, nor nothing.
TEST_F(SymbolTest, SymbolsAreDrawnWholeAtTheWindowsDevicePixelRatio) {
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    color: "white"
    Symbol { x: 10; y: 10; name: "stop.fill"; size: 48; color: "black" }
    Symbol { x: 70; y: 10; name: "mic.fill"; size: 48; color: "black" }
    Symbol { x: 130; y: 10; name: "flame.fill"; size: 48; color: "black" }
    Symbol { x: 190; y: 10; name: "magnifyingglass"; size: 48; color: "black" }
})",
                            QSize(250, 70));
    ASSERT_NE(root, nullptr);
    const QImage image = drawn();
    const qreal ratio = view_->devicePixelRatio();
    if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty()) {
        EXPECT_DOUBLE_EQ(ratio, scale.toDouble()) << "the scale asked for is the window's";
    }
    testing::saveTestImage(image, "kit-symbols-at-" + std::to_string(int(std::lround(ratio * 100))) + ".png");
    ASSERT_EQ(image.size(), QSize(250, 70) * ratio);
    const auto device = [ratio](double logical) { return int(std::lround(logical * ratio)); };
    // Where each symbol's grid (24 units over 48 points) puts its ink: left, top, right, bottom.
    struct Case {
        const char* name;
        double x;
        QRectF grid;
    };
    const Case cases[] = {
        {"stop.fill", 10, QRectF(QPointF(5.5, 5.5), QPointF(18.5, 18.5))},
        {"mic.fill", 70, QRectF(QPointF(4.85, 2), QPointF(19.15, 22.15))},
        {"flame.fill", 130, QRectF(QPointF(5.5, 2), QPointF(18.5, 22))},
        {"magnifyingglass", 190, QRectF(QPointF(3, 3), QPointF(21.7, 21.7))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect cell(device(c.x), device(10), device(48), device(48));
        const QRect ink = inkIn(image, cell.adjusted(-device(4), -device(4), device(4), device(4)));
        ASSERT_FALSE(ink.isEmpty()) << "nothing drawn";
        const QRect expected(QPoint(device(c.x + c.grid.left() * 2), device(10 + c.grid.top() * 2)),
                             QPoint(device(c.x + c.grid.right() * 2) - 1, device(10 + c.grid.bottom() * 2) - 1));
        const int slack = device(1.5);
        EXPECT_NEAR(ink.left(), expected.left(), slack);
        EXPECT_NEAR(ink.top(), expected.top(), slack);
        EXPECT_NEAR(ink.right(), expected.right(), slack);
        EXPECT_NEAR(ink.bottom(), expected.bottom(), slack);
    }
    // The filled square is solid from edge to edge, at the window's resolution: its edges are sharp (a
    // picture drawn at the logical size and stretched would blur them over several pixels).
    const QRect square(QPoint(device(10 + 11), device(10 + 11)), QPoint(device(10 + 37) - 1, device(10 + 37) - 1));
    EXPECT_EQ(inkIn(image, square), square);
    int blurred = 0;
    for (int x = device(10); x < device(10 + 24); ++x) {
        const int gray = qGray(image.pixel(x, device(10 + 24)));
        if (gray > 40 && gray < 215) ++blurred;
    }
    EXPECT_LE(blurred, 2) << "the square's left edge is soft over " << blurred << " pixels";
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// A scrolled list's clip holds for its symbols as for everything else in it: none is drawn over what lies
// above or below the list.
TEST_F(SymbolTest, SymbolsOfAScrolledListStayInsideItsClip) {
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    color: "white"
    Flickable {
        x: 10; y: 30; width: 100; height: 60
        clip: true
        contentY: 25
        contentHeight: 200
        Column {
            spacing: 4
            Repeater {
                model: 5
                Symbol { name: "stop.fill"; size: 30; color: "black" }
            }
        }
    }
})",
                            QSize(120, 120));
    ASSERT_NE(root, nullptr);
    const QImage image = drawn();
    const qreal ratio = view_->devicePixelRatio();
    const auto device = [ratio](double logical) { return int(std::lround(logical * ratio)); };
    const QRect list(device(10), device(30), device(100), device(60));
    EXPECT_FALSE(inkIn(image, list).isEmpty()) << "the list's symbols are drawn";
    EXPECT_TRUE(inkIn(image, QRect(0, 0, image.width(), list.top())).isEmpty()) << "drawn above the list";
    EXPECT_TRUE(inkIn(image, QRect(0, list.bottom() + 1, image.width(), image.height() - list.bottom() - 1))
                    .isEmpty())
        << "drawn below the list";
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SymbolTest, TheCleanupSettingsSymbolsAreDrawn) {
    const char* names[] = {"waveform",
                           "sparkles",
                           "textformat",
                           "face.smiling",
                           "text.bubble.fill",
                           "macwindow",
                           "shield.lefthalf.filled",
                           "lock.shield",
                           "arrow.left.arrow.right",
                           "circle.dotted"};
    QByteArray list;
    for (const char* name : names) list += QByteArray("\"") + name + "\",";
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    color: Theme.windowBackground
    property var names: [)" + list +
                                R"(]
    Row {
        x: 12; y: 12; spacing: 12
        Repeater {
            model: names
            Symbol { objectName: modelData; name: modelData; size: 28; color: Theme.accent }
        }
    }
})",
                            QSize(420, 52));
    ASSERT_NE(root, nullptr);
    for (const char* name : names) {
        QQuickItem* symbol = findNamedItem(root, QString::fromLatin1(name));
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_FALSE(symbol->property("layers").toList().isEmpty()) << name << " draws nothing";
    }
    testing::saveTestImage(drawn(), "kit-cleanup-symbols.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// ---- Overlay & Sound tab ----
TEST_F(SymbolTest, TheSoundSettingsSymbolsAreDrawn) {
    const char* names[] = {"speaker.fill", "speaker.wave.2.fill", "speaker.wave.3.fill", "speaker.slash.fill",
                           "play.circle"};
    QByteArray list;
    for (const char* name : names) list += QByteArray("\"") + name + "\",";
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    color: Theme.windowBackground
    property var names: [)" + list +
                                R"(]
    Row {
        x: 12; y: 12; spacing: 12
        Repeater {
            model: names
            Symbol { objectName: modelData; name: modelData; size: 28; color: Theme.primaryText }
        }
    }
})",
                            QSize(224, 52));
    ASSERT_NE(root, nullptr);
    for (const char* name : names) {
        QQuickItem* symbol = findNamedItem(root, QString::fromLatin1(name));
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_FALSE(symbol->property("layers").toList().isEmpty()) << name << " draws nothing";
    }
    testing::saveTestImage(drawn(), "kit-sound-symbols.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}
// ---- End of Overlay & Sound tab ----

// ---- Notes editor ----
TEST_F(SymbolTest, TheNotesToolbarSymbolsAreDrawn) {
    const char* names[] = {
        "bold",           "italic",      "strikethrough", "textformat.size.larger", "textformat.size",
        "text.alignleft", "list.bullet", "list.number"};
    QByteArray list;
    for (const char* name : names) list += QByteArray("\"") + name + "\",";
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    color: Theme.windowBackground
    property var names: [)" + list +
                                R"(]
    Row {
        x: 12; y: 12; spacing: 16
        Repeater {
            model: names
            Symbol { objectName: modelData; name: modelData; size: 48; color: Theme.primaryText }
        }
    }
})",
                            QSize(536, 72));
    ASSERT_NE(root, nullptr);
    for (const char* name : names) {
        QQuickItem* symbol = findNamedItem(root, QString::fromLatin1(name));
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_FALSE(symbol->property("layers").toList().isEmpty()) << name << " draws nothing";
    }
    testing::saveTestImage(drawn(), "kit-notes-symbols.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}
// ---- End of notes editor ----

} // namespace
} // namespace talvora
