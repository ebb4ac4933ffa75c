import QtQuick
import Talvora.Overlays

// A one-line live transcript beside the island: the end of the text stays in view, its beginning
// gives way to an ellipsis and fades in over the first 22 pixels.
FadingText {
    id: label
    mode: FadingText.HeadTruncatedLine
    pixelSize: 11
    fontWeight: Font.Medium
    color: Qt.rgba(1, 1, 1, 0.92)
    height: 14
}
