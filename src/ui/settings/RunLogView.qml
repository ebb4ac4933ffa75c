import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Run Log: the stored dictation runs, newest first, each on a card that opens to show its audio, its
// dictionary terms and what each step of the pipeline received and produced.
Rectangle {
    id: page
    color: Theme.windowBackground

    Component.onCompleted: runLog.appeared()
    Component.onDestruction: runLog.disappeared()

    // The run whose deletion waits for confirmation.
    property string pendingDeletion

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "runLogHeader"
            Layout.fillWidth: true
            Layout.margins: 20
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "Run Log"
                    color: Theme.primaryText
                    font.pixelSize: Theme.headlineSize + 2
                    font.weight: Font.DemiBold
                }
                Label {
                    objectName: "runLogCaption"
                    Layout.fillWidth: true
                    text: runLog.caption
                    color: Theme.tertiaryText
                    font.pixelSize: Theme.caption2Size
                    wrapMode: Text.WordWrap
                }
            }
            KitButton {
                objectName: "clearHistoryButton"
                text: "Clear History"
                enabled: runLog.count > 0
                onClicked: clearConfirmation.open()
            }
        }

        KitDivider {
            Layout.fillWidth: true
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                objectName: "emptyText"
                anchors.centerIn: parent
                visible: runLog.count === 0
                text: "No runs yet. Use dictation to populate history."
                color: Theme.secondaryText
                font.pixelSize: Theme.bodySize
            }

            ListView {
                id: list
                objectName: "runList"
                anchors.fill: parent
                visible: runLog.count > 0
                clip: true
                model: runLog
                spacing: 12
                topMargin: 20
                bottomMargin: 20
                leftMargin: 20
                rightMargin: 20
                reuseItems: false
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }
                delegate: RunLogEntryView {
                    objectName: "runCard"
                    width: ListView.view.width - 40
                    pageModel: runLog
                    onDeleteRequested: id => {
                        page.pendingDeletion = id;
                        deleteConfirmation.open();
                    }
                }
                remove: Transition {
                    NumberAnimation { property: "opacity"; to: 0; duration: 200; easing.type: Easing.InOutQuad }
                }
                displaced: Transition {
                    NumberAnimation { property: "y"; duration: 200; easing.type: Easing.InOutQuad }
                }
            }
        }
    }

    ConfirmDialog {
        id: clearConfirmation
        objectName: "clearHistoryConfirmation"
        title: "Clear the run history?"
        message: "Every stored run and its saved audio will be deleted. This cannot be undone."
        confirmText: "Clear History"
        onConfirmed: runLog.clearHistory()
    }

    ConfirmDialog {
        id: deleteConfirmation
        objectName: "deleteRunConfirmation"
        title: "Delete this run?"
        message: "The run and its saved audio will be deleted. This cannot be undone."
        confirmText: "Delete"
        onConfirmed: {
            runLog.deleteRun(page.pendingDeletion);
            page.pendingDeletion = "";
        }
        onCancelled: page.pendingDeletion = ""
    }
}
