import QtQuick

// A card of the dashboard pages: the fill behind the content, a hairline outline above it, drawn inside
// the edge so it never spills out of the card. The content pads and sizes itself.
Item {
    id: card
    property color fill: Theme.controlBackground
    property real radius: 12
    default property alias content: body.data

    implicitWidth: body.childrenRect.width
    implicitHeight: body.childrenRect.height

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: card.fill
    }
    Item {
        id: body
        anchors.fill: parent
    }
    // Above the content, so content reaching the edge is framed rather than hidden.
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.separator
    }
}
