import QtQuick

// The copy prompt's symbols are the overlays' shared ones (OverlaySymbol.qml).
OverlaySymbol {}
