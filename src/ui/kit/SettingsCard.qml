import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A titled section of a settings page: the title with its symbol, then the content on a rounded card
// spanning the full width, content aligned to the leading edge.
ColumnLayout {
    id: card
    property string title
    property string icon
    // Spacing of the card's content stack.
    property real contentSpacing: 12
    default property alias content: body.data

    Layout.fillWidth: true
    spacing: 8

    RowLayout {
        Layout.leftMargin: 2
        spacing: 6
        Symbol {
            visible: card.icon.length > 0
            name: card.icon
            // Smaller and dimmer than the 13-point title.
            size: 11
            color: Theme.secondaryText
        }
        Label {
            text: card.title
            color: Theme.primaryText
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 32
        radius: 12
        color: Theme.tertiaryFill

        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: card.contentSpacing
        }
    }
}
