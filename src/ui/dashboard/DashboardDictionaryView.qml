import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The dictionary page: add a word or phrase, search the saved ones, back them up, and star, confirm,
// switch off or delete each in the list.
Rectangle {
    id: page
    color: Theme.windowBackground
    objectName: "dictionaryPage"
    readonly property var model: dashboardDictionary

    Component.onCompleted: model.appeared()

    ListView {
        id: list
        objectName: "dictionaryList"
        anchors.fill: parent
        clip: true
        model: page.model.entries
        reuseItems: true
        // No current row: a current row would take the keyboard focus from the fields above the list
        // whenever the list changes.
        currentIndex: -1
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: false
        ScrollBar.vertical: ScrollBar {}

        header: Item {
            width: list.width
            implicitHeight: headerColumn.implicitHeight + 24 + 20

            ColumnLayout {
                id: headerColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 20

                DashboardHeader {
                    title: "Dictionary"
                    subtitle: page.model.subtitle
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        TextField {
                            id: addField
                            objectName: "dictionaryAddField"
                            Layout.fillWidth: true
                            placeholderText: "Add a word or phrase\u2026"
                            placeholderTextColor: Theme.tertiaryText
                            color: Theme.primaryText
                            font.pixelSize: 14
                            selectByMouse: true
                            text: page.model.newTerm
                            onTextEdited: page.model.newTerm = text
                            Accessible.name: "Add a word or phrase"
                            Keys.onReturnPressed: page.model.addTerm()
                            Keys.onEnterPressed: page.model.addTerm()
                            background: Rectangle {
                                implicitHeight: 28
                                radius: 6
                                color: Theme.controlBackground
                                border.width: addField.activeFocus ? 2 : 1
                                border.color: addField.activeFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                            }
                        }
                        KitButton {
                            objectName: "dictionaryAddButton"
                            text: "Add"
                            isDefault: true
                            enabled: page.model.canAdd
                            onClicked: page.model.addTerm()
                        }
                    }
                    Label {
                        objectName: "dictionaryAddError"
                        visible: page.model.errorMessage.length > 0
                        text: page.model.errorMessage
                        color: Theme.red
                        font.pixelSize: Theme.captionSize
                    }
                }

                SearchField {
                    objectName: "dictionarySearch"
                    Layout.preferredWidth: 260
                    placeholder: "Search saved words"
                    text: page.model.query
                    onTextChanged: page.model.query = text
                }

                BackupControls {
                    model: page.model.backup
                }
            }
        }

        delegate: Item {
            id: row
            required property int index
            required property string entryId
            required property string term
            required property bool suggested
            required property bool isEnabled
            required property bool starred
            readonly property bool hovering: hover.hovered

            objectName: "dictionaryRow"
            x: 24
            width: list.width - 48
            height: 40
            HoverHandler { id: hover }

            CardRowBackground {
                anchors.fill: parent
                first: row.index === 0
                last: row.index === list.count - 1
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 11
                anchors.bottomMargin: 11
                spacing: 12

                IconButton {
                    objectName: "dictionaryStarButton"
                    implicitWidth: 20
                    implicitHeight: 20
                    symbol: row.starred ? "star.fill" : "star"
                    tint: row.starred ? "#f2b600" : Theme.secondaryText
                    help: row.starred ? "Unstar" : "Star"
                    onClicked: page.model.toggleStar(row.entryId)
                }
                Label {
                    objectName: "dictionaryTerm"
                    text: row.term
                    color: Theme.primaryText
                    font.pixelSize: 14
                    elide: Text.ElideRight
                    Layout.maximumWidth: row.width * 0.6
                }
                Label {
                    objectName: "dictionarySuggestedBadge"
                    visible: row.suggested
                    text: "suggested"
                    color: Theme.orange
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 2
                    bottomPadding: 2
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.withAlpha(Theme.orange, 0.15)
                    }
                }
                Item { Layout.fillWidth: true }
                KitButton {
                    objectName: "dictionaryAcceptButton"
                    visible: row.suggested
                    small: true
                    text: "Add"
                    font.pixelSize: 12
                    onClicked: page.model.acceptSuggestion(row.entryId)
                }
                MiniSwitch {
                    objectName: "dictionaryEnabledSwitch"
                    name: "Use \u201c" + row.term + "\u201d"
                    on: row.isEnabled
                    onSwitched: on => page.model.setEnabled(row.entryId, on)
                }
                IconButton {
                    objectName: "dictionaryDeleteButton"
                    implicitWidth: 20
                    implicitHeight: 20
                    symbol: "trash"
                    help: "Delete"
                    opacity: row.hovering || activeFocus ? 1.0 : 0.3
                    onClicked: {
                        confirmDelete.entryId = row.entryId;
                        confirmDelete.term = row.term;
                        confirmDelete.open();
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            implicitHeight: list.count === 0 ? Math.max(220, list.height - list.headerItem.height) : 24
            DashboardEmptyState {
                objectName: "dictionaryEmptyState"
                anchors.fill: parent
                visible: list.count === 0
                icon: "text.book.closed"
                title: "No words yet"
                message: "Add the names and terms you dictate often so they come out right every time."
            }
        }
    }

    ConfirmDialog {
        id: confirmDelete
        objectName: "dictionaryConfirmDelete"
        property string entryId
        property string term
        title: "Delete \u201c" + term + "\u201d?"
        message: "It comes out of your Dictionary. You can add it again later."
        onConfirmed: page.model.deleteEntry(entryId)
    }
}
