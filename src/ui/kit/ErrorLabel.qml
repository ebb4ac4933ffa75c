import QtQuick

// A refusal: the red cross in a circle and the one-sentence reason.
WarningLabel {
    symbol: "xmark.circle.fill"
    color: Theme.red
}
