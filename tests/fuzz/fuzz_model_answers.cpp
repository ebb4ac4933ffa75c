// What guided generation reads and writes: a JSON schema (the input up to its first NUL byte) made into
// the byte automaton that steers the model, and a model's answer (the rest) fed to that automaton and to
// the meeting notes reader. Properties: no crash, bounded time; feeding byte by byte and at once agree; a
// document the automaton calls complete is JSON; an answer the notes schema's automaton accepts is one
// the notes reader reads (what the model is steered to write must never be refused afterwards).

#include "fuzz/FuzzSupport.h"

#include "Meetings/MeetingNotesGenerator.h"
#include "foundation/Json.h"
#include "platform/ml/JsonSchemaGrammar.h"

using namespace talvora;

namespace {

// Feeds the answer byte by byte; true when all of it can come and it completes a document.
bool acceptsWhole(const JsonSchemaGrammar& grammar, std::string_view answer) {
    auto stepped = grammar.initialState();
    bool fits = true;
    for (unsigned char byte : answer) {
        if (!grammar.step(stepped, byte)) {
            fits = false;
            break;
        }
    }
    auto advanced = grammar.initialState();
    const bool advancedFits = grammar.advance(advanced, answer);
    fuzz::check(fits == advancedFits, "feeding byte by byte and at once disagree");
    if (fits) fuzz::check(stepped == advanced, "feeding byte by byte and at once end in different states");
    return fits && grammar.complete(stepped);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto [schema, answer] = fuzz::splitAtNul(input);

    if (auto grammar = JsonSchemaGrammar::make(schema)) {
        if (acceptsWhole(**grammar, answer))
            fuzz::check(json::parse(answer).has_value(),
                        "a document the schema's automaton completed is not JSON");
    }

    static const auto notesGrammar = JsonSchemaGrammar::make(GeneratedMeetingNotes::schema().jsonSchema);
    fuzz::check(notesGrammar.ok(), "the meeting notes schema is refused");
    const bool steered = acceptsWhole(**notesGrammar, answer);
    auto notes = GeneratedMeetingNotes::fromJsonText(std::string(answer));
    if (steered)
        fuzz::check(notes.ok(), "an answer the notes automaton accepted is refused by the notes reader");
    if (notes) (void)notes->asMeetingNotes();
    return 0;
}
