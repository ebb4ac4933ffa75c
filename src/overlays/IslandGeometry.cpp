#include "overlays/IslandGeometry.h"

#include "foundation/Text.h"
#include "overlays/WrappedLines.h"

#include <algorithm>
#include <cmath>

namespace talvora {

namespace {
using Kind = NotchIslandPhase::Kind;
using Variant = NotchIslandVariant;

bool isCopyPromptOrExpanded(const IslandLayoutInput& in) {
    return in.phase.is(Kind::CopyPrompt) || in.expanded;
}

// The copy card's (and the expanded island's) width.
double panelWidth(const IslandLayoutInput& in) {
    return IslandGeometry::notchPresent(in) ? std::max(in.notchWidth + 276, 376.0) : 376.0;
}

double copyCardHeight(const IslandLayoutInput& in, double E) {
    const double card = E + (in.hasCopyApp ? 232 : 206);
    if (in.copyNoteWidth <= 0) return card;
    // The note's lines under the headline (the card's width less its padding), 14 high, 10 apart from it.
    const double lines = std::ceil(in.copyNoteWidth / std::max(panelWidth(in) - 32, 1.0));
    return card + 10 + 14 * lines;
}
} // namespace

double IslandGeometry::estimatedTextWidth(std::string_view text) {
    return 6.5 * static_cast<double>(text::characterCount(text));
}

double IslandGeometry::pillErrorWidth(double textWidth) {
    return std::clamp(std::ceil(std::max(0.0, textWidth)) + 8 + 14 + 32, 168.0, 560.0);
}

double IslandGeometry::errorWidth(double textWidth, bool hasNotch, double notchWidth) {
    const double side = std::ceil(std::max(0.0, textWidth)) + 12 + 14;
    const double centre = hasNotch && notchWidth > 0 ? notchWidth : 40;
    return std::clamp(2 * side + centre, 380.0, 560.0);
}

double IslandGeometry::noticeLineWidth(NotchIslandVariant variant, double columnWidth) {
    if (variant == Variant::DropdownPill) return pillErrorWidth(1e9) - 8 - 14 - 32;
    return (errorWidth(1e9, false, 0) - std::max(columnWidth, 40.0)) / 2 - noticeOuterMargin -
           noticeInnerMargin;
}

bool IslandGeometry::hoverRevealsContent(const NotchIslandPhase& phase, NotchIslandVariant variant) {
    switch (phase.kind) {
    case Kind::Error:
    case Kind::UpdateAvailable:
    case Kind::CopyPrompt:
    case Kind::MeetingRecording: return true;
    case Kind::Idle: return variant == Variant::Island;
    case Kind::Dictating: return false;
    case Kind::Transcribing:
    case Kind::CleaningUp: return variant != Variant::Minimalist;
    }
    return false;
}

double IslandGeometry::restFlankWidth(NotchIslandVariant variant, const NotchIslandPhase& phase,
                                      bool livePreview) {
    if (phase.is(Kind::Dictating)) {
        if (variant == Variant::Island) return livePreview ? 158 : 62;
        return 58;
    }
    switch (variant) {
    case Variant::Island: return phase.is(Kind::MeetingRecording) ? 76 : 64;
    case Variant::Minimalist: return 54;
    case Variant::DropdownPill: return 0;
    }
    return 0;
}

double IslandGeometry::hoverFlankWidth(NotchIslandVariant variant, const NotchIslandPhase& phase) {
    if (variant == Variant::DropdownPill) return 0;
    const bool island = variant == Variant::Island;
    switch (phase.kind) {
    case Kind::Idle:
    case Kind::CopyPrompt:
    case Kind::Error:
    case Kind::UpdateAvailable: return island ? 138 : 70;
    case Kind::Dictating: return island ? 62 : 58;
    case Kind::Transcribing:
    case Kind::CleaningUp: return island ? 98 : 54;
    case Kind::MeetingRecording: return island ? 118 : 70;
    }
    return 0;
}

IslandLayoutInput IslandGeometry::layoutInput(const NotchIslandModel& model, const TextWidth& measure) {
    IslandLayoutInput in;
    in.phase = model.phase();
    in.variant = model.variant();
    in.hovering = model.hovering();
    in.expanded = model.expanded();
    in.hasNotch = model.hasNotch();
    in.notchWidth = model.notchWidth();
    in.menuBarHeight = model.menuBarHeight();
    in.recentCount = model.recent().size();
    in.hasCopyApp = model.copyApp().has_value();
    in.livePreviewEnabled = model.livePreviewEnabled;
    if (in.phase.is(Kind::Error)) {
        in.errorTextWidth = measure ? measure(in.phase.text) : estimatedTextWidth(in.phase.text);
        if (model.messageWraps()) {
            const TextWidth width = measure ? measure : TextWidth(&estimatedTextWidth);
            in.errorLines =
                wrappedLineCount(in.phase.text, noticeLineWidth(in.variant, columnWidth(in)), width);
        }
    }
    if (in.phase.is(Kind::CopyPrompt) && !model.copyNote().empty())
        in.copyNoteWidth = measure ? measure(model.copyNote()) : estimatedTextWidth(model.copyNote());
    return in;
}

double IslandGeometry::barHeight(const IslandLayoutInput& in) { return std::max(24.0, in.menuBarHeight); }

double IslandGeometry::columnWidth(const IslandLayoutInput& in) {
    return notchPresent(in) ? in.notchWidth : 40;
}

IslandSize IslandGeometry::islandSize(const IslandLayoutInput& in) {
    const double E = barHeight(in);
    const double C = columnWidth(in);
    const bool notch = notchPresent(in);

    if (in.variant == Variant::DropdownPill) {
        const double pillHeight = E + 34;
        switch (in.phase.kind) {
        case Kind::Error:
            return {std::max(pillErrorWidth(in.errorTextWidth), notch ? in.notchWidth + 40 : 168),
                    stripHeight(in)};
        case Kind::UpdateAvailable: return {notch ? in.notchWidth + 40 : 224, pillHeight};
        case Kind::Idle: return {notch ? in.notchWidth + 40 : 168, pillHeight};
        case Kind::Dictating:
        case Kind::Transcribing:
        case Kind::CleaningUp:
        case Kind::MeetingRecording:
            return {notch ? in.notchWidth + 40 : (in.hovering ? 224 : 168), pillHeight};
        case Kind::CopyPrompt: return {panelWidth(in), copyCardHeight(in, E)};
        }
    }

    if (in.phase.is(Kind::Error))
        return {errorWidth(in.errorTextWidth, in.hasNotch, in.notchWidth), stripHeight(in)};
    if (in.phase.is(Kind::UpdateAvailable)) return {C + 276, E};
    if (in.phase.is(Kind::CopyPrompt)) return {panelWidth(in), copyCardHeight(in, E)};
    if (in.variant == Variant::Island && in.expanded) {
        const size_t n = std::min(in.recentCount, maximumRecents);
        return {panelWidth(in), n == 0 ? E + 188 : E + 230 + 30 * static_cast<double>(n)};
    }
    if (in.variant == Variant::Island && in.livePreviewEnabled && in.phase.is(Kind::Dictating))
        return {C + 316, E};
    if (in.hovering && hoverRevealsContent(in.phase, in.variant))
        return {C + 2 * hoverFlankWidth(in.variant, in.phase), E};
    if (!in.phase.is(Kind::Idle)) return {C + 2 * restFlankWidth(in.variant, in.phase, false), E};
    return {notch ? in.notchWidth : 132, E};
}

double IslandGeometry::flankWidth(const IslandLayoutInput& in) {
    if (in.variant == Variant::Island && in.expanded) return 138;
    if (in.variant == Variant::Island && in.livePreviewEnabled && in.phase.is(Kind::Dictating)) return 158;
    if (in.hovering && hoverRevealsContent(in.phase, in.variant))
        return hoverFlankWidth(in.variant, in.phase);
    return restFlankWidth(in.variant, in.phase, false);
}

double IslandGeometry::stripHeight(const IslandLayoutInput& in) {
    const double E = barHeight(in);
    const double extraLines =
        in.phase.is(Kind::Error)
            ? noticeLineHeight * static_cast<double>(std::max<size_t>(in.errorLines, 1) - 1)
            : 0;
    return (in.variant == Variant::DropdownPill && !in.phase.is(Kind::CopyPrompt) ? E + 34 : E) + extraLines;
}

bool IslandGeometry::showsDropdownBody(const IslandLayoutInput& in) { return isCopyPromptOrExpanded(in); }

double IslandGeometry::errorSideWidth(const IslandLayoutInput& in) {
    return std::max((islandSize(in).width - columnWidth(in)) / 2, 0.0);
}

double IslandGeometry::innerWidth(const IslandLayoutInput& in) {
    return std::max(islandSize(in).width - 32, 0.0);
}

IslandOutline IslandGeometry::outline(const IslandLayoutInput& in) {
    IslandOutline o;
    const bool roomy = isCopyPromptOrExpanded(in);
    if (notchPresent(in)) {
        o.fused = true;
        o.shape.cutoutWidth = in.notchWidth;
        o.shape.barHeight =
            in.variant == Variant::DropdownPill || in.phase.is(Kind::CopyPrompt) ? barHeight(in) : 0;
        o.shape.cornerRadius = roomy ? 22 : 12;
        o.shape.flare = 8;
        return o;
    }
    if (in.variant == Variant::DropdownPill && roomy) {
        o.topRadius = 8;
        o.bottomRadius = 22;
    } else if (in.variant == Variant::DropdownPill) {
        // Without a housing a body reaching up to the top edge is a black slab over the windows below:
        // the pill is the capsule of its row alone, below the band the housing would fill.
        o.topInset = barHeight(in);
        o.topRadius = o.bottomRadius = 17;
    } else {
        o.topRadius = roomy ? 10 : 7;
        o.bottomRadius = roomy ? 22 : 10;
    }
    return o;
}

IslandShadow IslandGeometry::shadow(const IslandLayoutInput& in) {
    if (in.variant == Variant::DropdownPill) return {0.28, 8, 0, 8};
    return {isCopyPromptOrExpanded(in) ? 0.32 : 0.0, 14, 0, 5};
}

bool IslandGeometry::hasPanelMargin(const IslandLayoutInput& in) {
    return in.phase.is(Kind::CopyPrompt) || in.expanded || in.variant == Variant::DropdownPill;
}

} // namespace talvora
