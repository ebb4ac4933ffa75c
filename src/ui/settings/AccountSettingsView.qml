import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Account: signed in, when the sync last succeeded with Sync Now, and Sign Out; signed out, what
// signing in does. The page follows sign-in, sign-out and the sync as they happen.
ScrollView {
    id: page
    objectName: "accountPage"
    readonly property var model: accountSettings

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    ColumnLayout {
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: 20

        // Built only while signed in: signed out, the page has no sync row and no sync or sign-out button.
        Loader {
            objectName: "signedInContent"
            active: page.model.signedIn
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
                spacing: 20

                // ---- Signed in: the sync ----
                ColumnLayout {
                    objectName: "syncSection"
                    Layout.fillWidth: true
                    spacing: 6

                    SettingsCard {
                        title: page.model.syncHeader
                        icon: "arrow.triangle.2.circlepath"
                        contentSpacing: 12

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Label {
                                text: "Last sync"
                                color: Theme.primaryText
                                font.pixelSize: Theme.bodySize
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "lastSyncValue"
                                text: page.model.lastSyncText
                                color: Theme.secondaryText
                                font.pixelSize: Theme.bodySize
                            }
                        }
                        KitDivider {
                            Layout.fillWidth: true
                        }
                        KitButton {
                            objectName: "syncNowButton"
                            text: page.model.syncButtonTitle
                            enabled: page.model.syncButtonEnabled
                            onClicked: page.model.syncNow()
                        }
                    }
                    CaptionText {
                        Layout.fillWidth: true
                        Layout.leftMargin: 2
                        text: page.model.syncFooter
                    }
                }

                // ---- Signed in: sign out ----
                ColumnLayout {
                    objectName: "signOutSection"
                    Layout.fillWidth: true
                    spacing: 6

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: signOutButton.implicitHeight + 32
                        radius: 12
                        color: Theme.tertiaryFill

                        KitButton {
                            id: signOutButton
                            objectName: "signOutButton"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: 16
                            text: "Sign Out"
                            destructive: true
                            onClicked: page.model.signOut()
                        }
                    }
                    CaptionText {
                        Layout.fillWidth: true
                        Layout.leftMargin: 2
                        text: page.model.signOutFooter
                    }
                }
            }
        }

        // ---- Signed out ----
        SettingsCard {
            objectName: "signedOutCard"
            visible: !page.model.signedIn
            title: "Account"
            icon: "person.crop.circle"
            contentSpacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 8
                Symbol {
                    Layout.alignment: Qt.AlignHCenter
                    name: "person.crop.circle"
                    color: Theme.tertiaryText
                    size: 40
                }
                Label {
                    objectName: "signedOutTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Not signed in"
                    color: Theme.primaryText
                    font.pixelSize: Theme.bodySize
                    font.weight: Font.DemiBold
                }
                CaptionText {
                    objectName: "signedOutText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.model.signedOutText
                }
            }
        }
    }
}
