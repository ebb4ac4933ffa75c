import QtQuick
import QtQuick.Controls
import Talvora.Overlays

// The copy prompt: why the dictation was not pasted, its text to copy, and what can be done.
// Sizes are logical pixels; font sizes are given the same way and turned into points (Qt counts
// 96 logical pixels per inch).
Item {
    id: root
    objectName: "copyPrompt"

    readonly property real inset: 14
    readonly property real spacing: 12
    readonly property real transcriptMaximumHeight: 132
    readonly property color systemOrange: "#ff9500"

    function pt(pixels) { return pixels * 0.75 }

    implicitWidth: 380
    implicitHeight: inset + column.fixedHeight + transcriptBox.implicitHeight + inset

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(0, 0, 0, 0.92)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
        OverlayOutline { anchors.fill: parent; radius: parent.radius }
    }

    HoverHandler {
        id: hover
        onHoveredChanged: copyPrompt.setPointerInside(hovered)
    }

    Item {
        id: column
        anchors.fill: parent
        anchors.margins: root.inset

        // Everything but the transcript box, which takes what is left, up to its limit.
        readonly property real fixedHeight: header.height + root.spacing
                                            + (note.visible ? note.height + root.spacing : 0) + actionRow.height
                                            + (alwaysPasteRow.visible ? root.spacing + alwaysPasteRow.height : 0)
                                            + root.spacing

        // Header: mark, title, close button.
        Item {
            id: header
            width: parent.width
            height: Math.max(16, title.implicitHeight, closeButton.height)

            CopyPromptSymbol {
                id: mark
                objectName: "copyPromptMark"
                width: 18
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                name: copyPrompt.permissionMissing ? "exclamationmark.triangle.fill" : "app.icon"
                iconRects: copyPrompt.appIconRects
                color: copyPrompt.permissionMissing ? root.systemOrange : Qt.rgba(1, 1, 1, 0.92)
            }
            Text {
                id: title
                objectName: "copyPromptTitle"
                x: mark.width + 9
                // Room for the flexible space (at least 8) and the close button, 9 apart.
                width: parent.width - x - 9 - 8 - 9 - closeButton.width
                anchors.verticalCenter: parent.verticalCenter
                text: copyPrompt.title
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Qt.rgba(1, 1, 1, 0.9)
                font.pointSize: root.pt(12.5)
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Rectangle {
                id: closeButton
                objectName: "closeButton"
                readonly property string toolTip: copyPrompt.dismissToolTip
                Accessible.role: Accessible.Button
                Accessible.name: toolTip
                Accessible.onPressAction: copyPrompt.close()
                width: 20
                height: 20
                radius: 10
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                color: closeArea.containsMouse ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(1, 1, 1, 0.1)

                CopyPromptSymbol {
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    name: "xmark"
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: copyPrompt.close()
                }
                ToolTip.visible: closeArea.containsMouse
                ToolTip.delay: 700
                ToolTip.text: toolTip
            }
        }

        // What else the user must hear (what was not saved), under the title.
        Text {
            id: note
            objectName: "copyPromptNote"
            anchors.top: header.bottom
            anchors.topMargin: root.spacing
            width: parent.width
            visible: text.length > 0
            text: copyPrompt.note
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: root.systemOrange
            font.pointSize: root.pt(11.5)
            wrapMode: Text.WordWrap
        }

        // The transcript, selectable, scrolling beyond its limit.
        Rectangle {
            id: transcriptBox
            objectName: "transcriptBox"
            anchors.top: note.visible ? note.bottom : header.bottom
            anchors.topMargin: root.spacing
            width: parent.width
            implicitHeight: Math.min(root.transcriptMaximumHeight, transcript.implicitHeight) + 18
            // The box takes the height the panel has beyond its content, up to its limit.
            height: Math.min(root.transcriptMaximumHeight + 18,
                             Math.max(implicitHeight, column.height - column.fixedHeight))
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.06)

            Flickable {
                id: transcriptScroll
                objectName: "transcriptScroll"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                anchors.topMargin: 9
                anchors.bottomMargin: 9
                clip: true
                contentWidth: width
                contentHeight: transcript.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                // Shown whenever the text is longer than the box, in the box's right margin.
                ScrollBar.vertical: ScrollBar {
                    objectName: "transcriptScrollBar"
                    parent: transcriptBox
                    x: transcriptBox.width - width - 2
                    y: 9
                    height: transcriptBox.height - 18
                    padding: 0
                    policy: transcriptScroll.contentHeight > transcriptScroll.height ? ScrollBar.AlwaysOn
                                                                                    : ScrollBar.AsNeeded
                    contentItem: Rectangle {
                        implicitWidth: 4
                        radius: 2
                        color: Qt.rgba(1, 1, 1, 0.35)
                        opacity: parent && parent.policy === ScrollBar.AlwaysOn ? 1 : 0
                    }
                }

                TextEdit {
                    id: transcript
                    objectName: "transcriptText"
                    width: transcriptScroll.width
                    text: copyPrompt.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Qt.rgba(1, 1, 1, 0.92)
                    selectionColor: Qt.rgba(1, 1, 1, 0.3)
                    font.pointSize: root.pt(13.5)
                }
            }
        }

        // Actions: the one asking for a missing permission (accessibility, typing) and Copy, on the right.
        Row {
            id: actionRow
            anchors.top: transcriptBox.bottom
            anchors.topMargin: root.spacing
            anchors.right: parent.right
            height: copyButton.height
            spacing: 8

            Rectangle {
                id: regrantButton
                objectName: "regrantButton"
                visible: copyPrompt.showsRegrant
                Accessible.role: Accessible.Button
                Accessible.name: copyPrompt.regrantLabel
                Accessible.onPressAction: copyPrompt.regrant()
                width: regrantLabel.implicitWidth + 28
                height: regrantLabel.implicitHeight + 14
                radius: height / 2
                color: Qt.rgba(1, 0.584, 0, 0.9)

                Text {
                    id: regrantLabel
                    objectName: "regrantLabel"
                    anchors.centerIn: parent
                    text: copyPrompt.regrantLabel
                    color: "white"
                    font.pointSize: root.pt(12.5)
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: copyPrompt.regrant()
                }
            }

            Rectangle {
                id: copyButton
                objectName: "copyButton"
                Accessible.role: Accessible.Button
                Accessible.name: copyPrompt.copyLabel
                Accessible.onPressAction: copyPrompt.copy()
                width: copyContent.implicitWidth + 28
                height: copyLabel.implicitHeight + 14
                radius: height / 2
                color: "white"
                Behavior on width {
                    NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
                }

                Row {
                    id: copyContent
                    anchors.centerIn: parent
                    spacing: 6
                    CopyPromptSymbol {
                        objectName: "copySymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        name: copyPrompt.copySymbol
                        color: "black"
                        weight: 1.6
                    }
                    Text {
                        id: copyLabel
                        objectName: "copyLabel"
                        text: copyPrompt.copyLabel
                        color: "black"
                        font.pointSize: root.pt(12.5)
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: copyPrompt.copy()
                }
            }
        }

        // "Always paste in …", when the application is known.
        Item {
            id: alwaysPasteRow
            objectName: "alwaysPasteRow"
            visible: copyPrompt.hasApp
            anchors.top: actionRow.bottom
            anchors.topMargin: root.spacing
            width: parent.width
            height: Math.max(alwaysPasteSymbol.height, alwaysPasteLabel.implicitHeight)

            Item {
                id: alwaysPasteButton
                objectName: "alwaysPasteButton"
                readonly property string toolTip: copyPrompt.alwaysPasteToolTip
                readonly property color ink: copyPrompt.didTeachApp ? Qt.rgba(1, 1, 1, 0.8) : Qt.rgba(1, 1, 1, 0.55)
                anchors.right: parent.right
                width: alwaysPasteContent.width
                height: parent.height

                Row {
                    id: alwaysPasteContent
                    height: parent.height
                    spacing: 5

                    CopyPromptSymbol {
                        id: alwaysPasteSymbol
                        objectName: "alwaysPasteSymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 11
                        height: 11
                        weight: 1.2
                        name: copyPrompt.alwaysPasteSymbol
                        color: alwaysPasteButton.ink
                    }
                    Text {
                        id: alwaysPasteLabel
                        objectName: "alwaysPasteLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, alwaysPasteRow.width - alwaysPasteSymbol.width - 5)
                        text: copyPrompt.alwaysPasteLabel
                        color: alwaysPasteButton.ink
                        font.pointSize: root.pt(11.5)
                        font.weight: Font.Medium
                        maximumLineCount: 1
                        elide: Text.ElideMiddle
                    }
                }
                // The whole label is the button; once used, clicks do nothing (the tool tip still shows).
                MouseArea {
                    id: alwaysPasteArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: copyPrompt.didTeachApp ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: copyPrompt.alwaysPaste()
                }
                ToolTip.visible: alwaysPasteArea.containsMouse
                ToolTip.delay: 700
                ToolTip.text: toolTip
            }
        }
    }

    // Each prompt starts at the top of its text.
    Connections {
        target: copyPrompt
        function onContentChanged() { transcriptScroll.contentY = 0 }
    }
}
