import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// A date typed or stepped in a field: the date in the locale's short form, Up and Down (or the small
// arrows) move it a day. `picked` reports a new date; the caller decides what it keeps.
Rectangle {
    id: dateField
    property date date
    property string accessibleName
    signal picked(date date)

    implicitWidth: 118
    implicitHeight: 24
    radius: 6
    color: Theme.controlBackground
    border.width: input.activeFocus ? 2 : 1
    border.color: input.activeFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator

    function shown(value) { return value.toLocaleDateString(Qt.locale(), Locale.ShortFormat); }
    function step(days) {
        const next = new Date(dateField.date.getTime());
        next.setDate(next.getDate() + days);
        dateField.picked(next);
        input.text = Qt.binding(() => dateField.shown(dateField.date));
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 2
        spacing: 2
        TextField {
            id: input
            Layout.fillWidth: true
            text: dateField.shown(dateField.date)
            font.pixelSize: 12
            color: Theme.primaryText
            padding: 0
            background: null
            selectByMouse: true
            Accessible.name: dateField.accessibleName
            Keys.onUpPressed: dateField.step(1)
            Keys.onDownPressed: dateField.step(-1)
            onEditingFinished: {
                const typed = Date.fromLocaleDateString(Qt.locale(), text, Locale.ShortFormat);
                if (!isNaN(typed.getTime())) {
                    // Keep the time of day: only the day is picked here.
                    typed.setHours(dateField.date.getHours(), dateField.date.getMinutes());
                    dateField.picked(typed);
                }
                text = Qt.binding(() => dateField.shown(dateField.date));
            }
        }
        ColumnLayout {
            spacing: 0
            Repeater {
                model: [{ symbol: "chevron.up", days: 1, help: "Next day" },
                        { symbol: "chevron.down", days: -1, help: "Previous day" }]
                AbstractButton {
                    id: stepButton
                    Accessible.onPressAction: if (enabled) clicked()
                    required property var modelData
                    implicitWidth: 14
                    implicitHeight: 10
                    focusPolicy: Qt.NoFocus
                    Accessible.name: modelData.help
                    onClicked: dateField.step(modelData.days)
                    contentItem: Symbol {
                        name: stepButton.modelData.symbol
                        size: 9
                        color: Theme.secondaryText
                    }
                }
            }
        }
    }
}
