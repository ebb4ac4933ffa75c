// The notes editor writes the whole document as Markdown after every keystroke, and reads it whole when
// notes load. Typical notes are a few pages; this uses about ten pages (300 lines, ~3,000 words) of
// headings, bullets, numbered items and inline emphasis. Goal: each direction well under a frame (16 ms).
// Also a block command (one undo snapshot pair and a renumbering of the whole text).

#include "Meetings/NotesEditorController.h"
#include "Meetings/NotesMarkdown.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace talvora;

std::string sampleNotes(int sections) {
    std::string out;
    for (int s = 0; s < sections; ++s) {
        out += "## Section " + std::to_string(s) + "\n";
        out +=
            "We talked about the **budget** for next quarter and *hiring*, then ~~dropped~~ the launch.\n\n";
        for (int i = 0; i < 8; ++i) out += "- item with **bold** and a \\* star and some more plain words\n";
        out += "\n";
        for (int i = 0; i < 8; ++i)
            out += std::to_string(i + 1) + ". step *with* a few words to make it long\n";
        out += "\n";
    }
    return out;
}

void BM_ReadMarkdown(benchmark::State& state) {
    const std::string markdown = sampleNotes(15);
    for (auto _ : state) benchmark::DoNotOptimize(NotesMarkdown::attributed(markdown));
    state.counters["bytes"] = static_cast<double>(markdown.size());
}
BENCHMARK(BM_ReadMarkdown)->Unit(benchmark::kMillisecond);

void BM_WriteMarkdown(benchmark::State& state) {
    const NotesText text = NotesMarkdown::attributed(sampleNotes(15));
    for (auto _ : state) benchmark::DoNotOptimize(NotesMarkdown::markdown(text));
}
BENCHMARK(BM_WriteMarkdown)->Unit(benchmark::kMillisecond);

void BM_ApplyNumberedToAll(benchmark::State& state) {
    const NotesText text = NotesMarkdown::attributed(sampleNotes(15));
    for (auto _ : state) {
        auto view = std::make_shared<NotesTextView>();
        view->text = text;
        view->selection = {0, text.length()};
        auto undo = std::make_shared<NotesUndoManager>();
        NotesEditorController controller;
        controller.setTextView(view);
        controller.setUndoManager(undo);
        controller.applyBlock(NotesBlockStyle::numbered);
        benchmark::DoNotOptimize(view->text.length());
    }
}
BENCHMARK(BM_ApplyNumberedToAll)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
