import QtQuick

// The version of an update notice ("v" and the version).
Text {
    property QtObject island
    objectName: "versionText"
    text: island.versionText
    color: Qt.rgba(1, 1, 1, 0.75)
    font.pointSize: 11.5 * 0.75
    font.weight: Font.DemiBold
    maximumLineCount: 1
}
