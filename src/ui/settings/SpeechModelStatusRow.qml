import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Whether the speech model for the chosen language is installed, with its download while it is missing
// or a download failed.
RowLayout {
    id: row
    property var model
    spacing: 8

    BusyIndicator {
        objectName: "speechModelSpinner"
        visible: row.model.statusSpinner
        running: visible
        implicitWidth: 14
        implicitHeight: 14
        padding: 0
    }
    Symbol {
        objectName: "speechModelStatusSymbol"
        visible: !row.model.statusSpinner
        name: row.model.statusSymbol
        size: 13
        color: row.model.statusTint === "green" ? Theme.green
             : row.model.statusTint === "orange" ? Theme.orange : Theme.secondaryText
    }
    CaptionText {
        objectName: "speechModelStatusText"
        Layout.fillWidth: true
        text: row.model.statusText
    }
    KitButton {
        objectName: "speechModelDownloadButton"
        visible: row.model.showsDownload
        small: true
        text: "Download"
        onClicked: row.model.download()
    }
}
