import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Account: the sign-in state. Without an account service the user is signed out, and the page shows no
// sync row and no sync or sign-out button.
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

        SettingsCard {
            objectName: "signedOutCard"
            visible: !page.model.signedIn
            title: "Account"
            icon: "person.crop.circle"
            contentSpacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 8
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
