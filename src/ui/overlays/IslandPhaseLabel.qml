import QtQuick

// "Transcribing" or "Cleaning up", in place of the processing indicator under the pointer.
Text {
    property QtObject island
    objectName: "phaseLabel"
    text: island.phaseLabel
    color: Qt.rgba(1, 1, 1, 0.75)
    font.pointSize: 11.5 * 0.75
    font.weight: Font.DemiBold
    maximumLineCount: 1
}
