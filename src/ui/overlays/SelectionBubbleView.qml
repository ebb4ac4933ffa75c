import QtQuick
import Talvora.Overlays

// The rewrite bubble: a round accent-coloured button with a plus, which pops in when it appears.
Item {
    id: root
    objectName: "selectionBubble"

    readonly property color accent: "#007aff"
    readonly property real diameter: selectionBubble.diameter

    implicitWidth: diameter
    implicitHeight: diameter

    // A fresh button for each content, so its pop-in runs again.
    Loader {
        id: loader
        objectName: "selectionBubbleLoader"
        anchors.fill: parent
        sourceComponent: button
        Connections {
            target: selectionBubble
            function onContentChanged() {
                loader.active = false
                loader.active = true
            }
        }
    }

    Component {
        id: button
        Item {
            id: bubble
            objectName: "selectionBubbleButton"
            property bool appeared: false

            scale: appeared ? 1 : 0.7
            opacity: appeared ? 1 : 0
            transformOrigin: Item.Center
            // A quick, slightly bouncy spring.
            Behavior on scale { NumberAnimation { duration: 250; easing.type: Easing.OutBack; easing.overshoot: 1.6 } }
            Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
            Component.onCompleted: appeared = true

            Rectangle {
                id: circle
                anchors.fill: parent
                radius: width / 2
                color: root.accent
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.25)
                OverlayOutline { anchors.fill: parent; radius: parent.radius }
            }

            // The plus, half the diameter wide, in a bold stroke.
            Item {
                objectName: "selectionBubblePlus"
                anchors.centerIn: parent
                width: root.diameter * 0.5
                height: width
                readonly property real stroke: Math.max(2, Math.round(width * 0.18))
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width * 0.8
                    height: parent.stroke
                    radius: height / 2
                    color: "white"
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: parent.stroke
                    height: parent.width * 0.8
                    radius: width / 2
                    color: "white"
                }
            }

            HoverHandler {
                onHoveredChanged: selectionBubble.setHovered(hovered)
            }
            TapHandler {
                onTapped: selectionBubble.open()
            }
        }
    }
}
