import QtQuick

// The elapsed time of a dictation or a meeting ("0:00" before the first second is counted).
Text {
    property QtObject island
    objectName: "elapsedLabel"
    text: island.elapsedLabel
    color: Qt.rgba(1, 1, 1, 0.75)
    font.pointSize: 11.5 * 0.75
    font.weight: Font.DemiBold
}
