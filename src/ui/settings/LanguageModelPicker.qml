import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The language model smart cleanup runs on this computer: one row per model with its size and licence,
// where it stands (not downloaded, downloading with its progress, loading, ready, failed) and a Download
// button where one is needed. Picking a model that is not here downloads it.
ColumnLayout {
    id: picker
    property var model
    spacing: 6

    Label {
        text: "Language model"
        color: Theme.primaryText
        font.pixelSize: Theme.captionSize
        font.weight: Font.DemiBold
    }
    Repeater {
        // Counted, not the rows themselves: every step of a download brings new rows, and the rows kept
        // on screen take them in place, so the keyboard focus and what a screen reader reads of a row
        // stay while its progress moves.
        model: picker.model.languageModelRows.length
        RowLayout {
            id: row
            required property int index
            readonly property var modelData: picker.model.languageModelRows[index]
            objectName: "languageModelRow_" + index
            Layout.fillWidth: true
            spacing: 8

            RadioButton {
                id: choice
                objectName: "languageModelChoice_" + row.index
                Layout.alignment: Qt.AlignTop
                checked: row.modelData.selected
                focusPolicy: Qt.StrongFocus
                padding: 0
                Accessible.name: row.modelData.title
                onClicked: {
                    picker.model.chooseLanguageModel(row.index);
                    checked = Qt.binding(() => row.modelData.selected);
                }
                Keys.onReturnPressed: clicked()
                Accessible.onPressAction: if (enabled) clicked()
                Keys.onEnterPressed: clicked()
                indicator: Rectangle {
                    implicitWidth: 14
                    implicitHeight: 14
                    y: 2
                    radius: 7
                    color: choice.checked ? Theme.accent : Theme.controlBackground
                    border.width: choice.visualFocus ? 2 : (choice.checked ? 0 : 1)
                    border.color: choice.visualFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                    Rectangle {
                        anchors.centerIn: parent
                        width: 5
                        height: 5
                        radius: 2.5
                        color: "white"
                        visible: choice.checked
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                // In a narrow window the title wraps and the status goes under the size and licence.
                Label {
                    objectName: "languageModelTitle_" + row.index
                    Layout.fillWidth: true
                    text: row.modelData.title
                    color: Theme.primaryText
                    font.pixelSize: Theme.bodySize
                    wrapMode: Text.Wrap
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        width: Math.min(implicitWidth, parent.width)
                        text: row.modelData.detail
                        color: Theme.secondaryText
                        font.pixelSize: Theme.caption2Size
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "languageModelStatus_" + row.index
                        width: Math.min(implicitWidth, parent.width)
                        text: row.modelData.status
                        wrapMode: Text.Wrap
                        color: row.modelData.tint === "green" ? Theme.green
                             : row.modelData.tint === "orange" ? Theme.orange : Theme.secondaryText
                        font.pixelSize: Theme.caption2Size
                    }
                }
                ProgressBar {
                    id: bar
                    objectName: "languageModelProgress_" + row.index
                    visible: row.modelData.showsProgress
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: row.modelData.progress
                    background: Rectangle {
                        implicitHeight: 4
                        radius: 2
                        color: Theme.primaryAlpha(0.1)
                    }
                    contentItem: Item {
                        implicitHeight: 4
                        Rectangle {
                            width: bar.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: Theme.accent
                        }
                    }
                }
            }
            KitButton {
                objectName: "languageModelDownload_" + row.index
                Layout.alignment: Qt.AlignTop
                // Whole, however narrow the row: the title beside it wraps instead.
                Layout.minimumWidth: implicitWidth
                visible: row.modelData.showsDownload
                small: true
                text: "Download"
                Accessible.name: "Download " + row.modelData.title
                onClicked: picker.model.chooseLanguageModel(row.index)
            }
        }
    }
}
