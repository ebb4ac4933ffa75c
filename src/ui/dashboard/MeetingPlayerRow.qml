import QtQuick
import QtQuick.Layouts

// Placeholder for the meeting's player row until the real one lands.
Item {
    property QtObject player
    Layout.fillWidth: true
    implicitHeight: 44
}
