import QtQuick
import QtQuick.Controls
import Talvora.Overlays

// The floating meeting panel: the record prompt, the recording indicator (also the panel's drag
// handle) or a one-line processing message. Dark and translucent, white texts. Sizes are logical
// pixels.
Item {
    id: root
    objectName: "meetingOverlay"

    readonly property bool isPrompt: meetingOverlay.phase === "prompt"
    readonly property real cornerRadius: isPrompt ? 16 : height / 2
    readonly property color systemBlue: "#0a84ff"

    Rectangle {
        objectName: "panelBackground"
        anchors.fill: parent
        radius: root.cornerRadius
        color: Qt.rgba(0, 0, 0, 0.9)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
        OverlayOutline { anchors.fill: parent; radius: parent.radius }
    }

    HoverHandler {
        onHoveredChanged: meetingOverlay.setPointerInside(hovered)
    }

    // ---- Record prompt ----
    Item {
        id: prompt
        objectName: "meetingPrompt"
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 10
        visible: root.isPrompt
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

        Item {
            id: sourceIcon
            objectName: "sourceIcon"
            width: 26
            height: 26
            anchors.verticalCenter: parent.verticalCenter

            Image {
                objectName: "appIcon"
                anchors.fill: parent
                visible: meetingOverlay.iconSource !== ""
                source: meetingOverlay.iconSource
                sourceSize: Qt.size(52, 52)
                smooth: true
                mipmap: true
            }
            Rectangle {
                objectName: "waveformCircle"
                anchors.fill: parent
                radius: 13
                visible: meetingOverlay.iconSource === ""
                color: Qt.rgba(1, 1, 1, 0.12)
                // A small waveform: five bars.
                Row {
                    anchors.centerIn: parent
                    spacing: 1.5
                    Repeater {
                        model: [5, 9, 13, 9, 5]
                        Rectangle {
                            width: 1.8
                            height: modelData
                            radius: 0.9
                            anchors.verticalCenter: parent.verticalCenter
                            color: Qt.rgba(1, 1, 1, 0.9)
                        }
                    }
                }
            }
        }

        Column {
            id: titles
            x: sourceIcon.width + 12
            width: parent.width - x - 12 - 12 - splitButton.width - 12 - closeButton.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "promptTitle"
                width: parent.width
                text: meetingOverlay.promptTitle
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: "white"
                font.pointSize: 13 * 0.75
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "promptSubtitle"
                width: parent.width
                text: meetingOverlay.subtitle
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pointSize: 11 * 0.75
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        // Start with the default scope, or pick one (and the mute entry) from the menu.
        Rectangle {
            id: splitButton
            objectName: "startSplitButton"
            anchors.right: closeButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: startButton.width + 1 + chevron.width
            height: 28
            radius: 14
            color: root.systemBlue

            Item {
                id: startButton
                objectName: "startButton"
                readonly property string toolTip: meetingOverlay.startToolTip
                width: 13 + startLabel.implicitWidth + 10
                height: 28
                Accessible.role: Accessible.Button
                Accessible.name: meetingOverlay.startLabel
                Accessible.description: toolTip
                Accessible.onPressAction: meetingOverlay.startDefault()
                Text {
                    id: startLabel
                    x: 13
                    anchors.verticalCenter: parent.verticalCenter
                    text: meetingOverlay.startLabel
                    color: "white"
                    font.pointSize: 12 * 0.75
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    id: startArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: meetingOverlay.startDefault()
                }
                OverlayToolTip {
                    target: startButton
                    hovered: startArea.containsMouse
                    text: startButton.toolTip
                    host: meetingOverlay
                }
            }
            Rectangle {
                x: startButton.width
                width: 1
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(1, 1, 1, 0.28)
            }
            Item {
                id: chevron
                objectName: "scopeMenuButton"
                readonly property string toolTip: meetingOverlay.scopeMenuToolTip
                x: startButton.width + 1
                width: 26
                height: 28
                Accessible.role: Accessible.Button
                Accessible.name: toolTip
                Accessible.onPressAction: {
                    const at = chevron.mapToGlobal(chevron.width, chevron.height);
                    meetingOverlay.toggleScopeMenu(at.x, at.y);
                }
                Canvas {
                    objectName: "chevronDown"
                    renderStrategy: Canvas.Immediate
                    anchors.centerIn: parent
                    width: 9
                    height: 6
                    onPaint: {
                        const ctx = getContext("2d");
                        ctx.reset();
                        ctx.strokeStyle = "white";
                        ctx.lineWidth = 1.8;
                        ctx.lineCap = "round";
                        ctx.lineJoin = "round";
                        ctx.beginPath();
                        ctx.moveTo(1, 1);
                        ctx.lineTo(width / 2, height - 1);
                        ctx.lineTo(width - 1, 1);
                        ctx.stroke();
                    }
                }
                MouseArea {
                    id: chevronArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        const at = chevron.mapToGlobal(chevron.width, chevron.height);
                        meetingOverlay.toggleScopeMenu(at.x, at.y);
                    }
                }
                OverlayToolTip {
                    target: chevron
                    hovered: chevronArea.containsMouse && !meetingOverlay.scopeMenuOpen
                    text: chevron.toolTip
                    host: meetingOverlay
                }
            }
        }

        PillCircleButton {
            id: closeButton
            objectName: "dismissButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            system: "xmark"
            size: 22
            toolTip: "Dismiss"
            toolTipHost: meetingOverlay
            onClicked: meetingOverlay.dismiss()
        }
    }

    // ---- Recording indicator ----
    Item {
        id: indicator
        objectName: "meetingIndicator"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        visible: meetingOverlay.phase === "indicator"

        // The dot and the time: the handle that drags the panel.
        Item {
            id: dragHandle
            objectName: "dragHandle"
            width: handleRow.implicitWidth
            height: parent.height
            Row {
                id: handleRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Rectangle {
                    id: dot
                    objectName: "recordingDot"
                    width: 9
                    height: 9
                    radius: 4.5
                    anchors.verticalCenter: parent.verticalCenter
                    color: "red"
                    SequentialAnimation on opacity {
                        running: indicator.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 1; to: 0.35; duration: 900; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 0.35; to: 1; duration: 900; easing.type: Easing.InOutQuad }
                    }
                }
                Text {
                    objectName: "elapsedText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: meetingOverlay.elapsedText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: "white"
                    font.pointSize: 12.5 * 0.75
                    font.weight: Font.DemiBold
                }
            }
            MouseArea {
                id: dragArea
                anchors.fill: parent
                property point pressedAt
                property bool dragging: false
                onPressed: mouse => {
                    pressedAt = mapToGlobal(mouse.x, mouse.y);
                    dragging = false;
                }
                onPositionChanged: mouse => {
                    const now = mapToGlobal(mouse.x, mouse.y);
                    const dx = now.x - pressedAt.x;
                    const dy = now.y - pressedAt.y;
                    if (!dragging && Math.hypot(dx, dy) < 4) return;
                    dragging = true;
                    meetingOverlay.dragChanged(dx, dy);
                }
                onReleased: {
                    if (dragging) meetingOverlay.dragEnded();
                    dragging = false;
                }
                onCanceled: {
                    if (dragging) meetingOverlay.dragEnded();
                    dragging = false;
                }
            }
        }

        Row {
            objectName: "indicatorButtons"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            visible: !meetingOverlay.stopping

            Rectangle {
                id: finishButton
                objectName: "finishButton"
                readonly property string toolTip: "Finish and transcribe"
                Accessible.role: Accessible.Button
                Accessible.name: "Finish"
                Accessible.description: toolTip
                Accessible.onPressAction: meetingOverlay.stop()
                anchors.verticalCenter: parent.verticalCenter
                width: finishRow.implicitWidth + 18
                height: finishRow.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(1, 0, 0, 0.9)
                Row {
                    id: finishRow
                    anchors.centerIn: parent
                    spacing: 5
                    OverlaySymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 9
                        height: 9
                        name: "checkmark"
                        weight: 1.8
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Finish"
                        color: "white"
                        font.pointSize: 11 * 0.75
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    id: finishArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: meetingOverlay.stop()
                }
                OverlayToolTip {
                    target: finishButton
                    hovered: finishArea.containsMouse
                    text: finishButton.toolTip
                    host: meetingOverlay
                }
            }
            PillCircleButton {
                objectName: "discardButton"
                anchors.verticalCenter: parent.verticalCenter
                system: "xmark"
                size: 20
                toolTip: "Discard recording"
                toolTipHost: meetingOverlay
                revealed: meetingOverlay.expanded
                revealDuration: 300
                onClicked: meetingOverlay.cancel()
            }
        }
    }

    // ---- Processing ----
    Row {
        objectName: "meetingProcessing"
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 8
        visible: meetingOverlay.phase === "processing"
        CompactProcessingIndicatorView {
            width: 24
            height: 18
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: meetingOverlay.processingMessage
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: "white"
            font.pointSize: 12.5 * 0.75
            font.weight: Font.Medium
            elide: Text.ElideRight
        }
    }
}
