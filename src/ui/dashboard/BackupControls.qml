import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Export and import of the dictionary and snippets, and the result of the last one. The buttons rest
// while one runs.
RowLayout {
    id: controls
    property var model

    Layout.fillWidth: true
    spacing: 8

    KitButton {
        objectName: "backupExportButton"
        text: "Export\u2026"
        enabled: !controls.model.busy
        onClicked: controls.model.exportBackup()
    }
    KitButton {
        objectName: "backupImportButton"
        text: "Import\u2026"
        enabled: !controls.model.busy
        onClicked: controls.model.importBackup()
    }
    Label {
        objectName: "backupStatus"
        Layout.fillWidth: true
        visible: controls.model.hasStatus
        text: controls.model.statusText
        color: controls.model.statusFailed ? Theme.red : Theme.secondaryText
        font.pixelSize: Theme.captionSize
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    Item {
        Layout.fillWidth: true
        visible: !controls.model.hasStatus
    }
}
