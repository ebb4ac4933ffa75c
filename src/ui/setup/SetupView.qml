import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// First-run setup.
Rectangle {
    id: root
    color: palette.window
    implicitWidth: 520
    implicitHeight: 680

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to " + setupModel.displayName
            font.pixelSize: 30
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            opacity: 0.7
            text: "Dictate text anywhere on your computer.\nHold to talk or tap to toggle — it all runs on-device."
        }
        Button {
            objectName: "getStartedButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Get Started"
            highlighted: true
            onClicked: setupModel.complete()
        }
    }
}
