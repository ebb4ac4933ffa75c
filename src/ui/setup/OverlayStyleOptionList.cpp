#include "ui/setup/OverlayStyleOptionList.h"
#include "ui/QtText.h"

#include "ui/setup/OverlayStyleOption.h"

#include <QString>
#include <QVariantMap>

#include <string>

namespace talvora {

namespace {

const char* fillName(PreviewShape::Fill fill) {
    switch (fill) {
    case PreviewShape::Fill::Window: return "window";
    case PreviewShape::Fill::Primary: return "primary";
    case PreviewShape::Fill::Black: return "black";
    case PreviewShape::Fill::White: return "white";
    case PreviewShape::Fill::Red: return "red";
    }
    return "primary";
}

const char* kindName(PreviewShape::Kind kind) {
    switch (kind) {
    case PreviewShape::Kind::Rect: return "rect";
    case PreviewShape::Kind::RoundedRect: return "rounded";
    case PreviewShape::Kind::BottomRounded: return "bottomRounded";
    case PreviewShape::Kind::TopRounded: return "topRounded";
    }
    return "rect";
}

QVariantList previewShapes(RecordingOverlayChoice choice) {
    QVariantList shapes;
    for (const PreviewShape& s : overlayStylePreviewShapes(choice))
        shapes.push_back(QVariantMap{{"kind", kindName(s.kind)},
                                     {"fill", fillName(s.fill)},
                                     {"opacity", s.opacity},
                                     {"x", s.x},
                                     {"y", s.y},
                                     {"width", s.width},
                                     {"height", s.height},
                                     {"radius", s.radius},
                                     {"strokeWidth", s.strokeWidth},
                                     {"strokeOpacity", s.strokeOpacity}});
    return shapes;
}

} // namespace

QVariantList overlayStyleOptionList(bool menuBarIconHidden) {
    QVariantList options;
    for (RecordingOverlayChoice choice : kAllRecordingOverlayChoices) {
        const auto text = overlayStyleOptionText(choice);
        options.push_back(
            QVariantMap{{"value", toQString(std::string(rawValue(choice)))},
                        {"title", toQString(text.title)},
                        {"description", toQString(text.description)},
                        {"warning", toQString(overlayStyleOptionWarning(choice, menuBarIconHidden))},
                        {"shapes", previewShapes(choice)}});
    }
    return options;
}

} // namespace talvora
