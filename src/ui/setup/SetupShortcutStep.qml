import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

Item {
    ColumnLayout {
        objectName: "shortcutStep"
        anchors.centerIn: parent
        width: parent.width
        spacing: 16

        SetupStepHeader {
            symbol: "keyboard.fill"
            symbolSize: 46
            title: "Pick Your Shortcut"
            text: "Click a shortcut to record any key. Hold one to talk, or tap one to toggle dictation — set either or both. Paste again is optional. You can always change them later in Settings."
        }
    }
}
