import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The meeting's player above its tabs: the round play/pause button, the waveform (a click or a drag on it
// moves the playhead there) and the time label; while the audio loads, or when it cannot be played, a
// status line instead of the waveform.
Rectangle {
    id: row
    property QtObject player

    objectName: "meetingPlayerRow"
    implicitHeight: content.implicitHeight + 24
    implicitWidth: content.implicitWidth + 32
    Layout.fillWidth: true
    radius: 12
    color: Theme.windowBackground
    border.width: 1
    border.color: Theme.primaryAlpha(0.06)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 14

        AbstractButton {
            id: playButton
            objectName: "meetingPlayButton"
            Accessible.onPressAction: if (enabled) clicked()
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 38
            implicitHeight: 38
            enabled: row.player ? row.player.enabled : false
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.name: row.player ? row.player.playTooltip : ""
            ToolTip.visible: hovered && enabled
            ToolTip.text: row.player ? row.player.playTooltip : ""
            ToolTip.delay: 600
            onClicked: row.player.togglePlay()
            Keys.onReturnPressed: if (enabled) clicked()
            Keys.onEnterPressed: if (enabled) clicked()

            background: Rectangle {
                radius: width / 2
                color: playButton.enabled ? Theme.accent : Theme.withAlpha(Theme.secondaryText, 0.3)
                border.width: playButton.visualFocus ? 2 : 0
                border.color: Theme.withAlpha(Theme.accent, 0.5)
            }
            contentItem: Item {
                Symbol {
                    objectName: "meetingPlaySymbol"
                    readonly property bool pausing: row.player ? row.player.playing : false
                    anchors.centerIn: parent
                    // The play triangle looks centred a little to the right of the middle.
                    anchors.horizontalCenterOffset: pausing ? 0 : 1
                    name: row.player ? row.player.playSymbol : "play.fill"
                    size: 14
                    color: "white"
                }
            }
        }

        // The waveform, doubling as the scrubber.
        Item {
            id: waveform
            objectName: "meetingWaveform"
            visible: row.player ? row.player.hasAudio : false
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.Slider
            Accessible.name: row.player ? row.player.scrubberName : ""

            Canvas {
                id: bars
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    if (!row.player || width <= 0 || height <= 0) return;
                    const b = row.player.bars(width, height);
                    const played = Theme.accent;
                    const ahead = Theme.withAlpha(Theme.secondaryText, 0.35);
                    for (let i = 0; i + 4 < b.length; i += 5) {
                        const x = b[i], y = b[i + 1], w = b[i + 2], h = b[i + 3];
                        const r = Math.min(w / 2, h / 2);
                        ctx.fillStyle = b[i + 4] > 0 ? played : ahead;
                        ctx.beginPath();
                        ctx.roundedRect(x, y, w, h, r, r);
                        ctx.fill();
                    }
                }
                Connections {
                    target: row.player
                    function onChanged() { bars.requestPaint(); }
                    function onSamplesChanged() { bars.requestPaint(); }
                }
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
            }

            // The playhead: a line through the waveform with a knob in the middle.
            Rectangle {
                objectName: "meetingPlayhead"
                readonly property real at: row.player ? row.player.progress * waveform.width : 0
                x: at - width / 2
                width: 1.5
                height: parent.height
                color: Theme.accent
            }
            Rectangle {
                x: (row.player ? row.player.progress * waveform.width : 0) - 4
                y: parent.height / 2 - 4
                width: 8
                height: 8
                radius: 4
                color: Theme.accent
            }

            // The whole box takes clicks; every movement of a drag seeks.
            MouseArea {
                objectName: "meetingScrubber"
                anchors.fill: parent
                preventStealing: true
                cursorShape: Qt.PointingHandCursor
                onPressed: mouse => row.player.seekAt(mouse.x, width)
                onPositionChanged: mouse => {
                    if (pressed) row.player.seekAt(mouse.x, width);
                }
            }
        }

        Label {
            objectName: "meetingTimeLabel"
            visible: waveform.visible
            Layout.alignment: Qt.AlignVCenter
            text: row.player ? row.player.timeText : ""
            color: Theme.secondaryText
            font.family: "monospace"
            font.pixelSize: 12
            wrapMode: Text.NoWrap
        }

        // Instead of the waveform while there is no audio.
        RowLayout {
            objectName: "meetingPlayerStatus"
            visible: !waveform.visible
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 7
            Symbol {
                name: row.player ? row.player.statusSymbol : "waveform"
                size: 14
                color: Theme.secondaryText
            }
            Label {
                objectName: "meetingPlayerStatusText"
                Layout.fillWidth: true
                text: row.player ? row.player.statusText : ""
                color: Theme.secondaryText
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
    }
}
