import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// The Language & Model tab: the languages the user speaks, the engine and model that transcribe them,
// and the downloaded models. Everything shown and done goes through `speechModelSettings`.
Item {
    id: page
    objectName: "speechModelSettingsView"
    readonly property var settings: speechModelSettings

    Component.onCompleted: settings.appear()
    Component.onDestruction: settings.disappear()

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: scroller.availableWidth
            spacing: 20

            // ----- Languages You Speak -----
            SettingsCard {
                objectName: "languagesCard"
                title: "Languages You Speak"
                icon: "globe"
                Layout.topMargin: 24
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                Label {
                    objectName: "detectAutomaticallyText"
                    visible: page.settings.chips.length === 0
                    text: "Detect automatically"
                    color: Theme.primaryText
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                Flow {
                    objectName: "languageChips"
                    Layout.fillWidth: true
                    visible: page.settings.chips.length > 0
                    spacing: 6
                    Repeater {
                        model: page.settings.chips
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "chip_" + modelData.code
                            implicitWidth: chipRow.implicitWidth + 16
                            implicitHeight: chipRow.implicitHeight + 8
                            radius: height / 2
                            color: Theme.withAlpha(Theme.accent, 0.18)
                            RowLayout {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 4
                                Label {
                                    text: chip.modelData.name
                                    color: Theme.primaryText
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                }
                                AbstractButton {
                                    objectName: "removeChip_" + chip.modelData.code
                                    Accessible.onPressAction: if (enabled) clicked()
                                    implicitWidth: 12
                                    implicitHeight: 12
                                    focusPolicy: Qt.StrongFocus
                                    Accessible.name: "Remove " + chip.modelData.name
                                    Keys.onReturnPressed: clicked()
                                    Keys.onEnterPressed: clicked()
                                    onClicked: page.settings.removeLanguage(chip.modelData.code)
                                    background: Rectangle {
                                        radius: width / 2
                                        color: "transparent"
                                        border.width: parent.visualFocus ? 2 : 0
                                        border.color: Theme.withAlpha(Theme.accent, 0.6)
                                    }
                                    contentItem: Item {
                                        Symbol {
                                            anchors.centerIn: parent
                                            name: "xmark"
                                            size: 8
                                            color: Theme.primaryText
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AbstractButton {
                        id: addButton
                        objectName: "addLanguageButton"
                        Accessible.onPressAction: if (enabled) clicked()
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: "Add language"
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: addMenu.open()
                        implicitWidth: addRow.implicitWidth + 4
                        implicitHeight: addRow.implicitHeight + 6
                        background: Rectangle {
                            radius: 5
                            color: "transparent"
                            border.width: addButton.visualFocus ? 2 : 0
                            border.color: Theme.withAlpha(Theme.accent, 0.6)
                        }
                        contentItem: Item {
                            RowLayout {
                                id: addRow
                                anchors.centerIn: parent
                                spacing: 4
                                Symbol {
                                    name: "plus"
                                    size: 12
                                    color: Theme.accent
                                }
                                Label {
                                    text: "Add language"
                                    color: Theme.accent
                                    font.pixelSize: Theme.bodySize
                                }
                            }
                        }
                        Menu {
                            id: addMenu
                            objectName: "addLanguageMenu"
                            y: addButton.height
                            height: Math.min(implicitHeight, 360)
                            Repeater {
                                model: page.settings.addableLanguages
                                MenuItem {
                                    Accessible.onPressAction: if (enabled) clicked()
                                    required property var modelData
                                    text: modelData.name
                                    // Hidden itself as it goes: taken out of the closed menu in its
                                    // destructor, it would otherwise be reported shown to a listening
                                    // screen reader half-destroyed.
                                    Component.onDestruction: visible = false
                                    onTriggered: page.settings.addLanguage(modelData.code)
                                }
                            }
                        }
                    }
                    KitButton {
                        objectName: "detectAutomaticallyButton"
                        visible: page.settings.chips.length > 0
                        small: true
                        text: "Detect automatically"
                        onClicked: page.settings.detectAutomatically()
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
                CaptionText {
                    objectName: "languageFootnote"
                    Layout.fillWidth: true
                    text: page.settings.languageFootnote
                }
            }

            // ----- Speech Model -----
            SettingsCard {
                objectName: "speechModelCard"
                title: "Speech Model"
                icon: "waveform.badge.mic"
                Layout.leftMargin: 24
                Layout.rightMargin: 24

                Rectangle {
                    objectName: "mismatchBanner"
                    visible: page.settings.hasBanner
                    Layout.fillWidth: true
                    implicitHeight: bannerRow.implicitHeight + 20
                    radius: 8
                    color: Theme.withAlpha(Theme.orange, 0.12)
                    RowLayout {
                        id: bannerRow
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 10
                        Symbol {
                            Layout.alignment: Qt.AlignTop
                            name: "exclamationmark.triangle.fill"
                            color: Theme.orange
                            size: 14
                            Accessible.ignored: true
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 2
                            Label {
                                objectName: "bannerTitle"
                                Layout.fillWidth: true
                                text: page.settings.bannerTitle
                                color: Theme.primaryText
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                wrapMode: Text.WordWrap
                            }
                            CaptionText {
                                objectName: "bannerDetail"
                                Layout.fillWidth: true
                                text: page.settings.bannerDetail
                            }
                        }
                        KitButton {
                            objectName: "bannerButton"
                            Layout.alignment: Qt.AlignTop
                            small: true
                            text: page.settings.bannerButtonTitle
                            onClicked: page.settings.acceptBanner()
                        }
                    }
                }
                KitDivider {
                    visible: page.settings.hasBanner
                    Layout.fillWidth: true
                }

                Repeater {
                    // By position, so a row keeps its focus while its progress changes.
                    model: page.settings.rows.length
                    delegate: ColumnLayout {
                        id: rowItem
                        required property int index
                        readonly property var row: page.settings.rows[index] || ({})
                        objectName: "modelRow_" + row.id
                        Layout.fillWidth: true
                        spacing: 12

                        KitDivider {
                            visible: rowItem.index > 0
                            Layout.fillWidth: true
                        }
                        Item {
                            Layout.fillWidth: true
                            implicitHeight: rowContent.implicitHeight
                            opacity: rowItem.row.opacity

                            // A tap anywhere on the row chooses it, as its button does.
                            MouseArea {
                                objectName: "rowArea"
                                anchors.fill: parent
                                onClicked: page.settings.select(rowItem.row.id)
                            }
                            // The row's buttons beside its description; under it in a narrow window.
                            GridLayout {
                                id: rowContent
                                readonly property bool narrow: width < 420
                                anchors.left: parent.left
                                anchors.right: parent.right
                                columnSpacing: 12
                                rowSpacing: 8

                                Symbol {
                                    objectName: "selectionMark"
                                    Layout.row: 0
                                    Layout.column: 0
                                    Layout.alignment: Qt.AlignTop
                                    Layout.topMargin: 1
                                    name: rowItem.row.isCurrent ? "largecircle.fill.circle" : "circle"
                                    color: rowItem.row.isCurrent ? Theme.accent : Theme.secondaryText
                                    size: 16
                                    Accessible.ignored: true
                                }
                                ColumnLayout {
                                    Layout.row: 0
                                    Layout.column: 1
                                    Layout.fillWidth: true
                                    Layout.alignment: Qt.AlignTop
                                    spacing: 3
                                    Flow {
                                        Layout.fillWidth: true
                                        spacing: 6
                                        Label {
                                            objectName: "rowTitle"
                                            text: rowItem.row.title || ""
                                            color: Theme.primaryText
                                            font.pixelSize: 13
                                            font.weight: Font.DemiBold
                                        }
                                        Tag {
                                            objectName: "downloadedTag"
                                            visible: rowItem.row.downloaded === true
                                            text: "Downloaded"
                                            tint: Theme.secondaryText
                                        }
                                        Tag {
                                            objectName: "coversTag"
                                            visible: rowItem.row.covers === true
                                            text: "Covers your languages"
                                            tint: Theme.green
                                        }
                                    }
                                    CaptionText {
                                        objectName: "rowSummary"
                                        Layout.fillWidth: true
                                        text: rowItem.row.summary || ""
                                    }
                                    Flow {
                                        Layout.topMargin: 1
                                        Layout.fillWidth: true
                                        spacing: 16
                                        StarRating {
                                            objectName: "speedRating"
                                            label: "Speed"
                                            value: rowItem.row.speed || 0
                                        }
                                        StarRating {
                                            objectName: "accuracyRating"
                                            label: "Accuracy"
                                            value: rowItem.row.accuracy || 0
                                        }
                                    }
                                    Label {
                                        objectName: "technicalLine"
                                        text: rowItem.row.technicalLine || ""
                                        color: Theme.tertiaryText
                                        font.pixelSize: Theme.caption2Size
                                    }
                                    WarningLabel {
                                        objectName: "coverageWarning"
                                        Layout.fillWidth: true
                                        visible: (rowItem.row.warning || "").length > 0
                                        symbol: "exclamationmark.triangle"
                                        pixelSize: Theme.caption2Size
                                        text: rowItem.row.warning || ""
                                    }
                                    WarningLabel {
                                        objectName: "unavailableLabel"
                                        Layout.fillWidth: true
                                        visible: (rowItem.row.unavailableReason || "").length > 0
                                        symbol: "exclamationmark.triangle"
                                        pixelSize: Theme.caption2Size
                                        text: rowItem.row.unavailableReason || ""
                                    }
                                    WarningLabel {
                                        objectName: "failureLabel"
                                        Layout.fillWidth: true
                                        visible: rowItem.row.hasProgress === true && rowItem.row.progressFailed === true
                                        pixelSize: Theme.caption2Size
                                        text: rowItem.row.progressText || ""
                                    }
                                    RowLayout {
                                        objectName: "progressLabel"
                                        visible: rowItem.row.hasProgress === true && rowItem.row.progressFailed !== true
                                        spacing: 6
                                        ProgressSpinner {}
                                        Label {
                                            objectName: "progressText"
                                            text: rowItem.row.progressText || ""
                                            color: Theme.secondaryText
                                            font.pixelSize: Theme.caption2Size
                                        }
                                    }
                                }
                                RowLayout {
                                    Layout.row: rowContent.narrow ? 1 : 0
                                    Layout.column: rowContent.narrow ? 1 : 2
                                    Layout.alignment: Qt.AlignTop
                                    spacing: 6
                                    KitButton {
                                        objectName: "actionButton"
                                        small: true
                                        text: rowItem.row.actionTitle || ""
                                        enabled: rowItem.row.actionEnabled === true
                                        onClicked: page.settings.select(rowItem.row.id)
                                    }
                                    IconButton {
                                        objectName: "trashButton"
                                        visible: rowItem.row.showsTrash === true
                                        symbol: "trash"
                                        help: rowItem.row.trashHelp || ""
                                        Accessible.name: rowItem.row.trashLabel || ""
                                        onClicked: {
                                            page.settings.requestDelete(rowItem.row.id);
                                            deleteDialog.open();
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // ----- Downloads -----
            SettingsCard {
                objectName: "downloadsCard"
                title: "Downloads"
                icon: "internaldrive"
                contentSpacing: 10
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: "Downloaded models"
                        color: Theme.primaryText
                        font.pixelSize: 13
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "diskUsage"
                        text: page.settings.diskUsageText
                        color: Theme.secondaryText
                        font.pixelSize: 13
                    }
                }
                CaptionText {
                    Layout.fillWidth: true
                    text: page.settings.storageNote
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    KitButton {
                        objectName: "deleteAllButton"
                        small: true
                        text: "Delete All Downloaded Models"
                        enabled: page.settings.canDeleteAll
                        onClicked: {
                            page.settings.requestDeleteAll();
                            deleteAllDialog.open();
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        title: page.settings.deleteTitle
        message: page.settings.deleteMessage
        onConfirmed: page.settings.confirmDelete()
        onCancelled: page.settings.cancelDelete()
    }
    ConfirmDialog {
        id: deleteAllDialog
        objectName: "deleteAllDialog"
        title: page.settings.deleteAllTitle
        message: page.settings.deleteAllMessage
        onConfirmed: page.settings.confirmDeleteAll()
        onCancelled: page.settings.cancelDeleteAll()
    }
}
