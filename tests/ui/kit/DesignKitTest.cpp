#include "support/qt/QtTestSupport.h"
#include "ui/support/QmlSample.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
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

// Shows QML written against the kit in a window, as the windows use it (the source sits beside them
// in the resources, so "../kit" resolves to the kit).
class DesignKitTest : public ::testing::Test {
protected:
    QQuickItem* show(const QByteArray& qml, QSize size) { return testing::showQmlSample(view_, qml, size); }

    testing::QtWarnings warnings_;
    std::unique_ptr<QQuickView> view_;
};

TEST_F(DesignKitTest, EverySymbolTheWindowsNameIsDrawn) {
    const char* names[] = {"circle",
                           "largecircle.fill.circle",
                           "checkmark",
                           "checkmark.circle.fill",
                           "checkmark.shield.fill",
                           "xmark",
                           "xmark.circle.fill",
                           "plus",
                           "pencil",
                           "ellipsis",
                           "mic.fill",
                           "bolt.fill",
                           "lock.fill",
                           "hand.raised.fill",
                           "keyboard.fill",
                           "keyboard",
                           "rectangle.dashed",
                           "switch.2",
                           "arrow.uturn.backward",
                           "doc.on.clipboard",
                           "globe",
                           "waveform.badge.mic",
                           "internaldrive",
                           "star.fill",
                           "star",
                           "trash",
                           "exclamationmark.triangle.fill",
                           "exclamationmark.triangle",
                           "computermouse",
                           "arrow.down.circle",
                           "text.book.closed",
                           "scissors",
                           "calendar",
                           "magnifyingglass"};
    QByteArray list;
    for (const char* name : names) list += QByteArray("\"") + name + "\",";
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    color: Theme.windowBackground
    property var names: [)" + list +
                                R"(]
    Grid {
        anchors.fill: parent
        anchors.margins: 12
        columns: 10
        spacing: 12
        Repeater {
            model: names
            Symbol { objectName: modelData; name: modelData; size: 28; color: Theme.accent }
        }
    }
})",
                            QSize(440, 160));
    ASSERT_NE(root, nullptr);
    for (const char* name : names) {
        QQuickItem* symbol = findNamedItem(root, QString::fromLatin1(name));
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_FALSE(symbol->property("layers").toList().isEmpty()) << name << " draws nothing";
    }
    const QImage image = view_->grabWindow();
    // Something accent-coloured was painted in the first cell.
    bool painted = false;
    for (int y = 12; y < 40 && !painted; ++y)
        for (int x = 12; x < 40 && !painted; ++x)
            painted = image.pixelColor(x, y).blue() > 200 && image.pixelColor(x, y).red() < 100;
    EXPECT_TRUE(painted);
    testing::saveTestImage(image, "kit-symbols.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DesignKitTest, CardsButtonsAndLabels) {
    QQuickItem* root = show(R"(
import QtQuick
import QtQuick.Layouts
import "../kit"
Rectangle {
    color: Theme.windowBackground
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20
        SettingsCard {
            title: "Downloads"
            icon: "internaldrive"
            RowLayout {
                Layout.fillWidth: true
                Text { text: "Downloaded models"; font.pixelSize: 13 }
                Item { Layout.fillWidth: true }
                Text { text: "483 MB"; color: Theme.secondaryText; font.pixelSize: 13 }
            }
            CaptionText { Layout.fillWidth: true; text: "Models are stored in your data folder and never leave this computer." }
            RowLayout {
                spacing: 8
                KitButton { text: "Bordered"; small: true }
                KitButton { text: "Prominent"; kind: "prominent"; small: true }
                KitButton { text: "Delete"; destructive: true; small: true }
                KitButton { text: "Disabled"; enabled: false; small: true }
                KitButton { text: "Borderless"; kind: "borderless"; small: true }
            }
        }
        WarningLabel { Layout.fillWidth: true; text: "Both dictation shortcuts are disabled." }
        ErrorLabel { Layout.fillWidth: true; text: "Hold and tap shortcuts must be distinct." }
        RowLayout {
            KitButton { text: "Continue"; isDefault: true }
            IconButton { symbol: "pencil"; filled: true; help: "Record a shortcut" }
            IconButton { symbol: "checkmark.circle.fill"; tint: Theme.accent }
        }
    }
})",
                            QSize(520, 330));
    ASSERT_NE(root, nullptr);
    testing::saveTestImage(view_->grabWindow(), "kit-controls.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DesignKitTest, SearchFieldsGroupLabelsAndCardSurfaces) {
    QQuickItem* root = show(R"(
import QtQuick
import QtQuick.Layouts
import "../kit"
Rectangle {
    color: Theme.windowBackground
    property string query: "draft"
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16
        RowLayout {
            Layout.fillWidth: true
            SearchField { objectName: "fixed"; placeholder: "Search words"; fieldWidth: 130 }
            SearchField { objectName: "stretched"; Layout.fillWidth: true; placeholder: "Search history"
                          text: query; onTextChanged: query = text }
        }
        GroupLabel { objectName: "label"; text: "recent" }
        CardSurface {
            objectName: "card"
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            radius: 10
            Rectangle { anchors.fill: parent; color: "#ffcc00" }
        }
    }
})",
                            QSize(520, 220));
    ASSERT_NE(root, nullptr);
    QQuickItem* fixed = findNamedItem(root, "fixed");
    QQuickItem* stretched = findNamedItem(root, "stretched");
    ASSERT_TRUE(fixed && stretched);
    // The fixed field's text part keeps its width whatever the text; the other takes the rest of the row.
    const qreal fixedWidth = fixed->width();
    fixed->setProperty("text", QStringLiteral("a much longer search than the field is wide"));
    QCoreApplication::processEvents();
    EXPECT_EQ(fixed->width(), fixedWidth);
    EXPECT_GT(stretched->width(), fixedWidth + 100);
    // The caller owns the text: it reaches the caller, and clearing it there clears the field.
    stretched->setProperty("text", QStringLiteral("draft two"));
    EXPECT_EQ(root->property("query").toString(), "draft two");
    root->setProperty("query", QString());
    EXPECT_EQ(stretched->property("text").toString(), QString());
    // A label is shown exactly as given.
    EXPECT_EQ(findNamedItem(root, "label")->property("text").toString(), "recent");

    // The outline is drawn over the content, inside the card's edge.
    const QImage image = view_->grabWindow();
    QQuickItem* card = findNamedItem(root, "card");
    const QPointF topLeft = card->mapToScene(QPointF(0, 0));
    const QColor edge =
        image.pixelColor(static_cast<int>(topLeft.x() + card->width() / 2), static_cast<int>(topLeft.y()));
    EXPECT_NE(edge, QColor("#ffcc00")) << "the outline is hidden under the content";
    testing::saveTestImage(image, "kit-search-card.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DesignKitTest, TheConfirmationCancelsUnlessConfirmed) {
    QQuickItem* root = show(R"(
import QtQuick
import "../kit"
Rectangle {
    width: 420; height: 300
    color: Theme.windowBackground
    property int confirmations: 0
    property int cancellations: 0
    ConfirmDialog {
        objectName: "dialog"
        title: "Delete Whisper Small?"
        message: "Frees 483 MB. It downloads again the next time you use it."
        onConfirmed: confirmations += 1
        onCancelled: cancellations += 1
    }
})",
                            QSize(420, 300));
    ASSERT_NE(root, nullptr);
    QObject* dialog = root->findChild<QObject*>("dialog");
    ASSERT_NE(dialog, nullptr);
    auto opened = [&] { return dialog->property("opened").toBool(); };
    auto closed = [&] { return !dialog->property("visible").toBool(); };

    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(processEventsUntil(opened));
    testing::saveTestImage(view_->grabWindow(), "kit-confirm-dialog.png");
    // Esc cancels.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view_.get(), &esc);
    ASSERT_TRUE(processEventsUntil(closed));
    EXPECT_EQ(root->property("cancellations").toInt(), 1);
    EXPECT_EQ(root->property("confirmations").toInt(), 0);

    // The destructive button confirms, once.
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(processEventsUntil(opened));
    auto* confirm = dialog->findChild<QQuickItem*>("confirmButton");
    if (!confirm) {
        // The popup's content lives under its own item.
        auto* content = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        ASSERT_NE(content, nullptr);
        confirm = content->findChild<QQuickItem*>("confirmButton");
    }
    ASSERT_NE(confirm, nullptr);
    QMetaObject::invokeMethod(confirm, "clicked");
    ASSERT_TRUE(processEventsUntil(closed));
    EXPECT_EQ(root->property("confirmations").toInt(), 1);
    EXPECT_EQ(root->property("cancellations").toInt(), 1);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
