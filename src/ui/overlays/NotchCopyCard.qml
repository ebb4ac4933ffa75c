import QtQuick
import QtQuick.Controls

// The island's copy card: why the dictation was not pasted, its text, a copy button, a re-grant
// button when accessibility was lost, and an always-paste button for the application it was meant
// for. Its "copied" and "always pasting" states last as long as the card is on screen.
Column {
    id: card
    objectName: "copyCard"
    property QtObject island
    readonly property color systemOrange: "#ff9500"
    spacing: 10

    // Headline.
    Item {
        width: card.width
        height: Math.max(headlineSymbol.height, headline.implicitHeight)
        IslandSymbol {
            id: headlineSymbol
            objectName: "copyHeadlineSymbol"
            // On the first line of the headline.
            y: Math.max(0, (headline.fontInfoHeight - height) / 2)
            width: 12
            height: 12
            name: card.island.permissionMissing ? "exclamationmark.triangle.fill" : "waveform"
            color: card.island.permissionMissing ? card.systemOrange : card.island.accentColor
        }
        Text {
            id: headline
            objectName: "copyHeadline"
            readonly property real fontInfoHeight: lineCount > 0 ? implicitHeight / lineCount : implicitHeight
            x: headlineSymbol.width + 7
            width: card.width - x
            text: card.island.copyHeadline
            color: Qt.rgba(1, 1, 1, 0.9)
            font.pointSize: 12 * 0.75
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
    }

    // What else the user must hear (what was not saved).
    Text {
        objectName: "copyNote"
        width: card.width
        visible: text.length > 0
        text: card.island.copyNote
        color: card.systemOrange
        font.pointSize: 11 * 0.75
        wrapMode: Text.Wrap
    }

    // The text, selectable, scrolling beyond 96.
    Flickable {
        id: scroll
        objectName: "copyTextScroll"
        width: card.width
        height: Math.min(96, copyText.implicitHeight)
        clip: true
        contentWidth: width
        contentHeight: copyText.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "copyTextScrollBar"
            policy: scroll.contentHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        TextEdit {
            id: copyText
            objectName: "copyText"
            width: scroll.width
            text: card.island.copyText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Qt.rgba(1, 1, 1, 0.92)
            selectionColor: Qt.rgba(1, 1, 1, 0.3)
            font.pointSize: 13 * 0.75
        }
    }

    // Buttons, on the right.
    Item {
        width: card.width
        height: copyButton.height
        Row {
            anchors.right: parent.right
            spacing: 8

            Rectangle {
                id: regrantButton
                objectName: "regrantButton"
                visible: card.island.showsRegrant
                width: regrantLabel.implicitWidth + 28
                height: regrantLabel.implicitHeight + 14
                radius: height / 2
                color: Qt.rgba(1, 0.584, 0, 0.85)
                Text {
                    id: regrantLabel
                    objectName: "regrantLabel"
                    anchors.centerIn: parent
                    text: card.island.regrantLabel
                    color: "white"
                    font.pointSize: 12 * 0.75
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.island.regrant()
                }
            }

            Rectangle {
                id: copyButton
                objectName: "copyButton"
                readonly property color ink: card.island.copied ? "white" : "black"
                width: copyContent.implicitWidth + 28
                height: copyLabel.implicitHeight + 14
                radius: height / 2
                color: card.island.copied ? Qt.rgba(card.island.accentColor.r, card.island.accentColor.g,
                                                    card.island.accentColor.b, 0.85)
                                          : "white"
                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                Row {
                    id: copyContent
                    anchors.centerIn: parent
                    spacing: 6
                    IslandSymbol {
                        objectName: "copySymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 11
                        height: 11
                        weight: 1.5
                        name: card.island.copied ? "checkmark" : "doc.on.doc"
                        color: copyButton.ink
                    }
                    Text {
                        id: copyLabel
                        objectName: "copyLabel"
                        text: card.island.copyButtonLabel
                        color: copyButton.ink
                        font.pointSize: 12 * 0.75
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: card.island.copyCard()
                }
            }
        }
    }

    // "Always paste in …", when the application is known.
    Item {
        id: alwaysPasteRow
        objectName: "alwaysPasteRow"
        visible: card.island.hasCopyApp
        width: card.width
        height: 16

        Item {
            id: alwaysPasteButton
            objectName: "alwaysPasteButton"
            readonly property color ink: card.island.taughtApp ? Qt.rgba(1, 1, 1, 0.8) : Qt.rgba(1, 1, 1, 0.55)
            anchors.right: parent.right
            width: alwaysPasteContent.width
            height: parent.height

            Row {
                id: alwaysPasteContent
                height: parent.height
                spacing: 5
                IslandSymbol {
                    id: alwaysPasteSymbol
                    objectName: "alwaysPasteSymbol"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    weight: 1.2
                    name: card.island.taughtApp ? "checkmark.circle.fill" : "plus.circle"
                    color: alwaysPasteButton.ink
                }
                Text {
                    id: alwaysPasteLabel
                    objectName: "alwaysPasteLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, alwaysPasteRow.width - alwaysPasteSymbol.width - 5)
                    text: card.island.alwaysPasteLabel
                    color: alwaysPasteButton.ink
                    font.pointSize: 11 * 0.75
                    font.weight: Font.Medium
                    maximumLineCount: 1
                    elide: Text.ElideMiddle
                }
            }
            // Once used, clicks do nothing more; the tool tip names the settings list.
            MouseArea {
                id: alwaysPasteArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: card.island.taughtApp ? Qt.ArrowCursor : Qt.PointingHandCursor
                onClicked: card.island.alwaysPaste()
            }
            OverlayToolTip {
                target: alwaysPasteButton
                hovered: alwaysPasteArea.containsMouse
                text: card.island.alwaysPasteToolTip
                host: card.island
            }
        }
    }
}
