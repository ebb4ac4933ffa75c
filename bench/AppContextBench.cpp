// The application-context work that is ours rather than the other application's: the text rules run on
// every captured context and paste decision (text before a caret in a long document, selecting the
// previous insertion, cutting screen text to its head and tail), the bounded walk over a large window
// tree, and one paste decision with an instant accessibility layer. The other application's answers
// (AT-SPI round trips, about 0.1 to 1 ms each on this machine) come on top; see the Linux-layer tests.
// Goal: each well under 1 ms, so a paste decision is dominated by the accessibility round trips.

#include "context/AppContextService.h"
#include "context/ContextText.h"
#include "context/ScreenTextService.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeFrontmostApplicationReader.h"
#include "platform/fake/FakePermissionService.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvora;

std::string document(size_t characters) {
    static const std::string sentence = "The quick brown fox — “jumps” over the lazy dog. 😀 ";
    std::string text;
    while (text.size() < characters) text += sentence;
    return text;
}

void BM_TextBeforeCaret(benchmark::State& state) {
    const std::string text = document(static_cast<size_t>(state.range(0)));
    const auto caret = static_cast<std::int64_t>(contexttext::utf16Length(text));
    for (auto _ : state) benchmark::DoNotOptimize(contexttext::textBeforeCaret(text, {caret, 0}, 240));
}
BENCHMARK(BM_TextBeforeCaret)->Arg(1'000)->Arg(100'000);

void BM_RangeBeforeCaret(benchmark::State& state) {
    const std::string text = document(static_cast<size_t>(state.range(0))) + "I met Jon ";
    const auto caret = static_cast<std::int64_t>(contexttext::utf16Length(text));
    for (auto _ : state)
        benchmark::DoNotOptimize(contexttext::rangeBeforeCaret(text, {caret, 0}, "I met Jon"));
}
BENCHMARK(BM_RangeBeforeCaret)->Arg(1'000)->Arg(100'000);

void BM_BoundedScreenText(benchmark::State& state) {
    const std::string text = document(7'200);
    for (auto _ : state) benchmark::DoNotOptimize(contexttext::bounded(text, 2400, 960, 1436));
}
BENCHMARK(BM_BoundedScreenText);

// A window of 40 panels with 100 labels each, half of them repeated: the walk stops at its bounds.
void BM_ScreenTextWalk(benchmark::State& state) {
    std::vector<std::shared_ptr<FakeAccessibilityElement>> panels;
    for (int p = 0; p < 40; ++p) {
        std::vector<std::shared_ptr<FakeAccessibilityElement>> labels;
        for (int l = 0; l < 100; ++l)
            labels.push_back(FakeAccessibilityElement::make(
                {.role = AccessibilityRole::StaticText,
                 .value = "Label " + std::to_string(l % 2 ? l : p * 100 + l)}));
        panels.push_back(
            FakeAccessibilityElement::make({.role = AccessibilityRole::Group, .children = labels}));
    }
    auto window = FakeAccessibilityElement::make({.role = AccessibilityRole::Window, .children = panels});
    for (auto _ : state) {
        ScreenTextService::Walk walk;
        ScreenTextService::collectText(*window, 0, walk);
        benchmark::DoNotOptimize(walk.pieces);
    }
}
BENCHMARK(BM_ScreenTextWalk);

void BM_FocusedElementAcceptsText(benchmark::State& state) {
    ManualScheduler main;
    SettingsStore defaults;
    FakeFrontmostApplicationReader workspace;
    FakeAccessibility accessibility;
    FakePermissionService permissions;
    LazyAccessibilityPrimer primer(accessibility);
    SerialQueue queue("com.talvora.Talvora.bench.selection.ax");
    AppContextService service(main, queue, workspace, accessibility, permissions, primer, defaults);
    // A focused element that is none of the text kinds: every rule is asked, then the paste lists.
    auto focused = FakeAccessibilityElement::make({.role = AccessibilityRole::Group});
    accessibility.setApplication(
        7, FakeAccessibilityElement::make({.role = AccessibilityRole::Application, .focused = focused}));
    const FrontmostApplication application{7, "Konsole", "org.kde.konsole", std::nullopt};
    for (auto _ : state) benchmark::DoNotOptimize(service.focusedElementAcceptsText(application));
}
BENCHMARK(BM_FocusedElementAcceptsText);

} // namespace

BENCHMARK_MAIN();
