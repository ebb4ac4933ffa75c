#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "ui/support/QmlSample.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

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
        EXPECT_FALSE(symbol->childItems().isEmpty()) << name << " draws nothing";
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
        EXPECT_FALSE(symbol->childItems().isEmpty()) << name << " draws nothing";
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
        EXPECT_FALSE(symbol->childItems().isEmpty()) << name << " draws nothing";
    }
    testing::saveTestImage(drawn(), "kit-notes-symbols.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}
// ---- End of notes editor ----

} // namespace
} // namespace talvora
