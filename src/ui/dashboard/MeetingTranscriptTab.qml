import QtQuick

// Placeholder for the searchable transcript until the real one lands.
Item {
    property QtObject transcript
}
