#include "overlays/IslandGeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using Phase = NotchIslandPhase;
using V = NotchIslandVariant;

// Flank widths and hover for every phase and variant: rest (live preview off / on), hover, and whether
// hover widens the island.
TEST(IslandGeometryTest, FlankWidthsAndHoverForEveryPhaseAndVariant) {
    struct Row {
        Phase phase;
        V variant;
        double restOff, restOn, hover;
        bool reveals;
    };
    const std::vector<Row> rows = {
        {Phase::idle(), V::Island, 64, 64, 138, true},
        {Phase::idle(), V::Minimalist, 54, 54, 70, false},
        {Phase::idle(), V::DropdownPill, 0, 0, 0, false},
        {Phase::dictating(), V::Island, 62, 158, 62, false},
        {Phase::dictating(), V::Minimalist, 58, 58, 58, false},
        {Phase::dictating(), V::DropdownPill, 58, 58, 0, false},
        {Phase::transcribing(), V::Island, 64, 64, 98, true},
        {Phase::transcribing(), V::Minimalist, 54, 54, 54, false},
        {Phase::transcribing(), V::DropdownPill, 0, 0, 0, true},
        {Phase::cleaningUp(), V::Island, 64, 64, 98, true},
        {Phase::cleaningUp(), V::Minimalist, 54, 54, 54, false},
        {Phase::cleaningUp(), V::DropdownPill, 0, 0, 0, true},
        {Phase::copyPrompt(), V::Island, 64, 64, 138, true},
        {Phase::copyPrompt(), V::Minimalist, 54, 54, 70, true},
        {Phase::copyPrompt(), V::DropdownPill, 0, 0, 0, true},
        {Phase::meetingRecording(), V::Island, 76, 76, 118, true},
        {Phase::meetingRecording(), V::Minimalist, 54, 54, 70, true},
        {Phase::meetingRecording(), V::DropdownPill, 0, 0, 0, true},
        {Phase::error("x"), V::Island, 64, 64, 138, true},
        {Phase::error("x"), V::Minimalist, 54, 54, 70, true},
        {Phase::error("x"), V::DropdownPill, 0, 0, 0, true},
        {Phase::updateAvailable("1.2"), V::Island, 64, 64, 138, true},
        {Phase::updateAvailable("1.2"), V::Minimalist, 54, 54, 70, true},
        {Phase::updateAvailable("1.2"), V::DropdownPill, 0, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(rawValue(r.phase.kind)) + " / " + std::string(rawValue(r.variant)));
        EXPECT_EQ(IslandGeometry::restFlankWidth(r.variant, r.phase, false), r.restOff);
        EXPECT_EQ(IslandGeometry::restFlankWidth(r.variant, r.phase, true), r.restOn);
        EXPECT_EQ(IslandGeometry::hoverFlankWidth(r.variant, r.phase), r.hover);
        EXPECT_EQ(IslandGeometry::hoverRevealsContent(r.phase, r.variant), r.reveals);
    }
}

TEST(IslandGeometryTest, ErrorWidthsFollowTheTextWithinTheirBounds) {
    // Empty: the text's margins alone are below the minimum.
    EXPECT_EQ(IslandGeometry::pillErrorWidth(0), 168);
    EXPECT_EQ(IslandGeometry::errorWidth(0, false, 0), 380);
    // The width is raised to a whole point first.
    EXPECT_EQ(IslandGeometry::pillErrorWidth(200.2), 201 + 54);
    EXPECT_EQ(IslandGeometry::errorWidth(150.5, false, 0), 2 * (151 + 26) + 40);
    // Very long: the maximum.
    EXPECT_EQ(IslandGeometry::pillErrorWidth(5000), 560);
    EXPECT_EQ(IslandGeometry::errorWidth(5000, true, 200), 560);

    // The housing's width is the centre only when the display has one and says how wide it is.
    EXPECT_EQ(IslandGeometry::errorWidth(150, true, 180), 2 * 176 + 180);
    EXPECT_EQ(IslandGeometry::errorWidth(150, true, 100), 2 * 176 + 100);
    EXPECT_EQ(IslandGeometry::errorWidth(150, false, 100), 2 * 176 + 40);
    EXPECT_EQ(IslandGeometry::errorWidth(150, true, 0), 2 * 176 + 40);
}

// An input for the size table: the phase and variant, plus what else the case sets.
IslandLayoutInput input(Phase phase, V variant,
                        std::initializer_list<void (*)(IslandLayoutInput&)> changes = {}) {
    IslandLayoutInput in;
    in.phase = std::move(phase);
    in.variant = variant;
    for (auto change : changes) change(in);
    return in;
}
void hovering(IslandLayoutInput& in) { in.hovering = true; }
void expanded(IslandLayoutInput& in) { in.expanded = true; }
void livePreview(IslandLayoutInput& in) { in.livePreviewEnabled = true; }
void withApp(IslandLayoutInput& in) { in.hasCopyApp = true; }
void oneRecent(IslandLayoutInput& in) { in.recentCount = 1; }
void threeRecents(IslandLayoutInput& in) { in.recentCount = 3; }
void fiveRecents(IslandLayoutInput& in) { in.recentCount = 5; }
// A display with a 200-wide housing and a 37-high band.
void housing(IslandLayoutInput& in) {
    in.hasNotch = true;
    in.notchWidth = 200;
    in.menuBarHeight = 37;
}
// A housing that does not say how wide it is.
void housingWithoutWidth(IslandLayoutInput& in) {
    in.hasNotch = true;
    in.notchWidth = 0;
}
// A width but no housing (the flag decides).
void widthWithoutHousing(IslandLayoutInput& in) { in.notchWidth = 200; }
void thinBand(IslandLayoutInput& in) { in.menuBarHeight = 10; }
void errorText150(IslandLayoutInput& in) { in.errorTextWidth = 150; }

TEST(IslandGeometryTest, IslandSizeForEachVariantAndState) {
    struct Row {
        const char* name;
        IslandLayoutInput in;
        IslandSize size;
    };
    // Without a housing the centre is 40 and the band at least 24.
    const std::vector<Row> rows = {
        {"island at rest", input(Phase::idle(), V::Island), {132, 24}},
        {"island at rest, hovered", input(Phase::idle(), V::Island, {hovering}), {40 + 2 * 138, 24}},
        {"minimalist at rest, hovered: nothing to reveal",
         input(Phase::idle(), V::Minimalist, {hovering}),
         {132, 24}},
        {"thin band counts as 24", input(Phase::idle(), V::Island, {thinBand}), {132, 24}},
        {"island dictating", input(Phase::dictating(), V::Island), {40 + 2 * 62, 24}},
        {"island dictating, hovered", input(Phase::dictating(), V::Island, {hovering}), {40 + 2 * 62, 24}},
        {"island dictating with live text",
         input(Phase::dictating(), V::Island, {livePreview}),
         {40 + 316, 24}},
        {"minimalist dictating with live text",
         input(Phase::dictating(), V::Minimalist, {livePreview}),
         {40 + 2 * 58, 24}},
        {"island transcribing, hovered",
         input(Phase::transcribing(), V::Island, {hovering}),
         {40 + 2 * 98, 24}},
        {"minimalist cleaning up, hovered",
         input(Phase::cleaningUp(), V::Minimalist, {hovering}),
         {40 + 2 * 54, 24}},
        {"island meeting", input(Phase::meetingRecording(), V::Island), {40 + 2 * 76, 24}},
        {"island meeting, hovered",
         input(Phase::meetingRecording(), V::Island, {hovering}),
         {40 + 2 * 118, 24}},
        {"minimalist meeting, hovered",
         input(Phase::meetingRecording(), V::Minimalist, {hovering}),
         {40 + 2 * 70, 24}},
        {"island update", input(Phase::updateAvailable("2.0"), V::Island, {hovering}), {40 + 276, 24}},
        {"island error", input(Phase::error("boom"), V::Island, {errorText150}), {2 * 176 + 40, 24}},
        {"copy card", input(Phase::copyPrompt(), V::Minimalist), {376, 24 + 206}},
        {"copy card naming the application",
         input(Phase::copyPrompt(), V::Island, {withApp}),
         {376, 24 + 232}},
        {"copy card under a wide housing",
         input(Phase::copyPrompt(), V::Island, {housing, withApp}),
         {200 + 276, 37 + 232}},
        {"expanded, no recents", input(Phase::idle(), V::Island, {expanded}), {376, 24 + 188}},
        {"expanded, one recent",
         input(Phase::dictating(), V::Island, {expanded, oneRecent}),
         {376, 24 + 260}},
        {"expanded, three recents",
         input(Phase::idle(), V::Island, {expanded, threeRecents}),
         {376, 24 + 320}},
        {"expanded, five recents", input(Phase::idle(), V::Island, {expanded, fiveRecents}), {376, 24 + 320}},
        {"minimalist never expands", input(Phase::idle(), V::Minimalist, {expanded}), {132, 24}},
        {"housing at rest", input(Phase::idle(), V::Island, {housing}), {200, 37}},
        {"housing dictating", input(Phase::dictating(), V::Minimalist, {housing}), {200 + 2 * 58, 37}},
        {"housing of unknown width", input(Phase::idle(), V::Island, {housingWithoutWidth}), {132, 24}},
        {"width without housing",
         input(Phase::dictating(), V::Island, {widthWithoutHousing}),
         {40 + 2 * 62, 24}},
        {"pill at rest", input(Phase::idle(), V::DropdownPill), {168, 24 + 34}},
        {"pill dictating", input(Phase::dictating(), V::DropdownPill), {168, 24 + 34}},
        {"pill transcribing, hovered",
         input(Phase::transcribing(), V::DropdownPill, {hovering}),
         {224, 24 + 34}},
        {"pill meeting under a housing, hovered",
         input(Phase::meetingRecording(), V::DropdownPill, {housing, hovering}),
         {200 + 40, 37 + 34}},
        {"pill update", input(Phase::updateAvailable("2.0"), V::DropdownPill), {224, 24 + 34}},
        {"pill error", input(Phase::error("boom"), V::DropdownPill, {errorText150}), {150 + 54, 24 + 34}},
        {"pill error under a housing",
         input(Phase::error("x"), V::DropdownPill, {housing}),
         {200 + 40, 37 + 34}},
        {"pill copy card", input(Phase::copyPrompt(), V::DropdownPill), {376, 24 + 206}},
        {"pill copy card under a housing",
         input(Phase::copyPrompt(), V::DropdownPill, {housing, withApp}),
         {476, 37 + 232}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const IslandSize size = IslandGeometry::islandSize(r.in);
        EXPECT_EQ(size.width, r.size.width);
        EXPECT_EQ(size.height, r.size.height);
    }
}

TEST(IslandGeometryTest, FlankColumnsMatchTheIslandWidthWhereTheFlankRowShows) {
    EXPECT_EQ(IslandGeometry::flankWidth(input(Phase::dictating(), V::Island, {expanded})), 138);
    EXPECT_EQ(IslandGeometry::flankWidth(input(Phase::dictating(), V::Island, {livePreview})), 158);
    EXPECT_EQ(IslandGeometry::flankWidth(input(Phase::idle(), V::Island, {hovering})), 138);
    EXPECT_EQ(IslandGeometry::flankWidth(input(Phase::idle(), V::Minimalist, {hovering})), 54);
    EXPECT_EQ(IslandGeometry::flankWidth(input(Phase::dictating(), V::Minimalist, {livePreview})), 58);
    for (const auto& in :
         {input(Phase::dictating(), V::Island), input(Phase::meetingRecording(), V::Minimalist),
          input(Phase::transcribing(), V::Island, {hovering, housing})}) {
        const double c = IslandGeometry::columnWidth(in);
        EXPECT_EQ(IslandGeometry::islandSize(in).width, c + 2 * IslandGeometry::flankWidth(in));
    }
}

TEST(IslandGeometryTest, StripPanelAndErrorRowMeasures) {
    EXPECT_EQ(IslandGeometry::stripHeight(input(Phase::dictating(), V::DropdownPill)), 24 + 34);
    EXPECT_EQ(IslandGeometry::stripHeight(input(Phase::copyPrompt(), V::DropdownPill)), 24);
    EXPECT_EQ(IslandGeometry::stripHeight(input(Phase::dictating(), V::Island, {housing})), 37);

    EXPECT_EQ(IslandGeometry::innerWidth(input(Phase::copyPrompt(), V::Island)), 376 - 32);
    EXPECT_TRUE(IslandGeometry::showsDropdownBody(input(Phase::copyPrompt(), V::Minimalist)));
    EXPECT_TRUE(IslandGeometry::showsDropdownBody(input(Phase::idle(), V::Island, {expanded})));
    EXPECT_FALSE(IslandGeometry::showsDropdownBody(input(Phase::idle(), V::Island)));

    EXPECT_TRUE(IslandGeometry::hasPanelMargin(input(Phase::copyPrompt(), V::Island)));
    EXPECT_TRUE(IslandGeometry::hasPanelMargin(input(Phase::idle(), V::Island, {expanded})));
    EXPECT_TRUE(IslandGeometry::hasPanelMargin(input(Phase::dictating(), V::DropdownPill)));
    EXPECT_FALSE(IslandGeometry::hasPanelMargin(input(Phase::dictating(), V::Minimalist)));

    EXPECT_EQ(IslandGeometry::errorSideWidth(input(Phase::error("boom"), V::Island, {errorText150})), 176);
    // A housing wider than the widest banner leaves no side columns, never negative ones.
    IslandLayoutInput wide = input(Phase::error("boom"), V::Island, {errorText150});
    wide.hasNotch = true;
    wide.notchWidth = 600;
    EXPECT_EQ(IslandGeometry::islandSize(wide).width, 560);
    EXPECT_EQ(IslandGeometry::errorSideWidth(wide), 0);
}

TEST(IslandGeometryTest, OutlineFillAndShadow) {
    struct Row {
        const char* name;
        IslandLayoutInput in;
        IslandOutline outline;
    };
    auto fused = [](double bar, double corner) {
        IslandOutline o;
        o.fused = true;
        o.shape = {200, bar, corner, 8};
        return o;
    };
    auto rounded = [](double top, double bottom) {
        IslandOutline o;
        o.topRadius = top;
        o.bottomRadius = bottom;
        return o;
    };
    auto capsuleBelow = [](double band) {
        IslandOutline o;
        o.topRadius = o.bottomRadius = 17;
        o.topInset = band;
        return o;
    };
    const std::vector<Row> rows = {
        {"housing, island dictating", input(Phase::dictating(), V::Island, {housing}), fused(0, 12)},
        {"housing, island expanded", input(Phase::idle(), V::Island, {housing, expanded}), fused(0, 22)},
        {"housing, copy card", input(Phase::copyPrompt(), V::Minimalist, {housing}), fused(37, 22)},
        {"housing, pill", input(Phase::dictating(), V::DropdownPill, {housing}), fused(37, 12)},
        // Without a housing the pill is a capsule below the band, not a body hanging from the top edge.
        {"no housing, pill", input(Phase::dictating(), V::DropdownPill), capsuleBelow(24)},
        {"no housing, pill error", input(Phase::error("No microphone"), V::DropdownPill), capsuleBelow(24)},
        {"no housing, pill copy card", input(Phase::copyPrompt(), V::DropdownPill), rounded(8, 22)},
        {"no housing, island", input(Phase::transcribing(), V::Island), rounded(7, 10)},
        {"no housing, expanded", input(Phase::idle(), V::Island, {expanded}), rounded(10, 22)},
        {"housing of unknown width", input(Phase::idle(), V::Island, {housingWithoutWidth}), rounded(7, 10)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(IslandGeometry::outline(r.in), r.outline);
    }

    // Opaque against a housing, even one of unknown width; slightly see-through without.
    EXPECT_EQ(IslandGeometry::fillOpacity(true), 1.0);
    EXPECT_EQ(IslandGeometry::fillOpacity(false), 0.95);

    EXPECT_EQ(IslandGeometry::shadow(input(Phase::idle(), V::DropdownPill)), (IslandShadow{0.28, 8, 0, 8}));
    EXPECT_EQ(IslandGeometry::shadow(input(Phase::copyPrompt(), V::Island)), (IslandShadow{0.32, 14, 0, 5}));
    EXPECT_EQ(IslandGeometry::shadow(input(Phase::dictating(), V::Minimalist)), (IslandShadow{0, 14, 0, 5}));
}

TEST(IslandGeometryTest, LayoutInputReadsTheModelAndMeasuresOnlyAnErrorMessage) {
    NotchIslandModel model;
    model.phase.set(Phase::error("Microphone unavailable"));
    model.variant.set(V::Minimalist);
    model.hovering.set(true);
    model.hasNotch.set(true);
    model.notchWidth.set(180);
    model.menuBarHeight.set(33);
    model.recent.set({"a", "b"});
    model.copyApp.set(CopyPromptApp{"org.example.editor", "Editor"});
    model.livePreviewEnabled = true;

    std::vector<std::string> measured;
    const IslandLayoutInput in = IslandGeometry::layoutInput(model, [&](std::string_view text) {
        measured.emplace_back(text);
        return 123.0;
    });
    EXPECT_EQ(measured, std::vector<std::string>{"Microphone unavailable"});
    EXPECT_EQ(in.errorTextWidth, 123);
    EXPECT_EQ(in.variant, V::Minimalist);
    EXPECT_TRUE(in.hovering && in.hasNotch && in.hasCopyApp && in.livePreviewEnabled);
    EXPECT_EQ(in.notchWidth, 180);
    EXPECT_EQ(in.menuBarHeight, 33);
    EXPECT_EQ(in.recentCount, 2u);

    // Without a measure, an estimate that grows with the text.
    const double shortWidth = IslandGeometry::layoutInput(model).errorTextWidth;
    model.phase.set(Phase::error("Microphone unavailable, and something else went wrong too"));
    EXPECT_GT(IslandGeometry::layoutInput(model).errorTextWidth, shortWidth);

    model.phase.set(Phase::dictating());
    measured.clear();
    IslandGeometry::layoutInput(model, [&](std::string_view text) {
        measured.emplace_back(text);
        return 1.0;
    });
    EXPECT_TRUE(measured.empty());
}

} // namespace
} // namespace talvora
