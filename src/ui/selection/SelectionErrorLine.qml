import QtQuick
import QtQuick.Layouts

// One line (wrapping as needed) telling why the last request failed.
Text {
    Layout.fillWidth: true
    color: Qt.rgba(1, 0.23, 0.19, 0.9)
    font.pixelSize: 11
    wrapMode: Text.WordWrap
}
