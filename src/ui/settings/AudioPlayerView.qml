import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// A run's recording: play from the start or stop, the progress, and "elapsed / total". The player stops
// when the view goes.
RowLayout {
    id: view
    // An AudioPlayerModel.
    property var player
    spacing: 10

    Component.onCompleted: if (player) player.appeared()
    Component.onDestruction: if (player) player.disappeared()

    AbstractButton {
        id: playButton
        objectName: "playButton"
        Accessible.onPressAction: if (enabled) clicked()
        implicitWidth: 28
        implicitHeight: 28
        focusPolicy: Qt.StrongFocus
        Accessible.name: view.player && view.player.isPlaying ? "Stop" : "Play"
        onClicked: view.player.togglePlayback()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            radius: 14
            color: Theme.withAlpha(Theme.accent, 0.15)
            border.width: playButton.visualFocus ? 2 : 0
            border.color: Theme.withAlpha(Theme.accent, 0.6)
        }
        contentItem: Item {
            Symbol {
                objectName: "playSymbol"
                anchors.centerIn: parent
                name: view.player && view.player.isPlaying ? "stop.fill" : "play.fill"
                size: 13
                color: Theme.accent
            }
        }
    }

    Item {
        objectName: "progressBar"
        Layout.fillWidth: true
        implicitHeight: 28
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: Theme.withAlpha(Theme.secondaryText, 0.15)
        }
        Rectangle {
            objectName: "progressFill"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, parent.width * (view.player ? view.player.progress : 0))
            height: 4
            radius: 2
            color: Theme.accent
        }
    }

    Label {
        objectName: "timeText"
        text: view.player ? view.player.timeText : "0:00 / 0:00"
        color: Theme.secondaryText
        font.pixelSize: Theme.caption2Size
        font.family: "monospace"
    }
}
