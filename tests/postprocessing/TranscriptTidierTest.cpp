#include "postprocessing/TranscriptTidier.h"

#include "postprocessing/CleanupCorpusSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Mapping = TranscriptTidier::CorrectionMapping;
using cleanupcorpus::comparedWords;

struct TidyCase {
    const char* name;
    std::string input;
    std::string expected;
};

void expectTidied(const std::vector<TidyCase>& cases, const std::vector<Mapping>& corrections = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptTidier::tidy(c.input, corrections), c.expected) << "input: " << c.input;
    }
}

// A sentence with a double, and the same with the double written once where it is a stutter.
struct DoubleCase {
    const char* kind;
    const char* written;
    const char* stutterOnce; // the words with the stutter written once; "" where the double stays
};

// Each case as written and as the speech analyser writes it (lower case, no punctuation, a hyphen a
// space): the tidied words are the words meant.
void expectDoublesJudgedInBothShapes(const std::vector<DoubleCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string once = *c.stutterOnce ? c.stutterOnce : c.written;
        for (auto make : {&cleanupcorpus::asWritten, &cleanupcorpus::analyserShape}) {
            const std::string shape = make(c.written);
            const std::string tidied = TranscriptTidier::tidy(shape, {});
            EXPECT_EQ(comparedWords(tidied), comparedWords(make(once))) << shape << " -> " << tidied;
        }
    }
}

TEST(TranscriptTidierTest, TextsWithoutWordsTidyToNothing) {
    expectTidied({
        {"empty", "", ""},
        {"spaces and line breaks", " \t\n\r\n  ", ""},
        {"no-break and ideographic spaces", "\u00A0\u3000\u2028", ""},
        {"fillers only", "um, uh... erm", ""},
    });
}

TEST(TranscriptTidierTest, NormalisesWhiteSpaceToSingleSpaces) {
    expectTidied({
        {"runs and line breaks", "  one\t\ttwo\n\nthree  ", "one two three"},
        {"no-break space", "a\u00A0\u00A0b", "a b"},
        {"mixed scripts keep their words", "Привет  мир\n你好", "Привет мир 你好"},
    });
}

TEST(TranscriptTidierTest, RemovesFillerWordsAsWholeWordsOnly) {
    expectTidied({
        {"fillers between words", "um so uh I think", "so I think"},
        {"with a capital at a sentence start", "Umm we agreed. Erm we left", "we agreed. we left"},
        {"in capitals it is an acronym", "the UM campus and the ERM system",
         "the UM campus and the ERM system"},
        {"mixed case is no filler either", "uM, ErM", "uM, ErM"},
        {"longer words that start like a filler stay", "umbrella uhura ermine", "umbrella uhura ermine"},
        {"a filler joined to a number stays", "um2 uh_", "um2 uh_"},
        {"accented letter is a word character", "umé", "umé"},
        {"a filler hyphenated to a word is part of it", "Uh-oh, we said uh-huh", "Uh-oh, we said uh-huh"},
        {"a filler before a dash still goes", "well uh - maybe", "well - maybe"},
    });
}

TEST(TranscriptTidierTest, FillerWithItsCommasLeavesOneCommaBehind) {
    // The commas around a filler may be the speaker's own (list items); one of them stays.
    expectTidied({
        {"filler set off by commas", "Um, I think, uh, we should", "I think, we should"},
        {"list item commas survive", "apples, um, oranges, and pears", "apples, oranges, and pears"},
        {"filler between dashes", "the plan — um — is good", "the plan is good"},
    });
}

TEST(TranscriptTidierTest, StrayPunctuationLeftAtTheStartGoes) {
    expectTidied({
        {"period left by a filler", "Uhm. OK", "OK"},
        {"leading comma", ", hello", "hello"},
        {"leading colon and spaces", " :  hello", "hello"},
        {"a period joined to a word stays", ".NET is fast", ".NET is fast"},
    });
}

TEST(TranscriptTidierTest, AWordThatStartsWithAMarkStaysApartFromTheWordBefore) {
    expectTidied({
        {"dotted name", "we build it with .NET today", "we build it with .NET today"},
        {"dot file", "copy the .env file", "copy the .env file"},
        {"decimal", "it grew by .5 percent", "it grew by .5 percent"},
        {"a mark that ends a word still closes up", "one , two . three", "one, two. three"},
    });
}

TEST(TranscriptTidierTest, CollapsesRepeatsOfSafeWordsOnly) {
    expectTidied({
        {"two", "the the cat", "the cat"},
        {"run keeps the first case", "The the THE cat", "The cat"},
        {"across a line break", "it\nit works", "it works"},
        {"every safe word independently", "I I think that that we we will will", "I think that we will"},
        {"prefix words", "an an apple and and a a pear", "an apple and a pear"},
        {"meant repeats stay", "very very good, no no, had had", "very very good, no no, had had"},
        {"not a whole word", "the theory", "the theory"},
        {"followed by a longer word", "to to tomorrow", "to tomorrow"},
        {"followed by its own contraction", "telling you you've been fired, it it's",
         "telling you you've been fired, it it's"},
        {"a repeat before a contraction", "you you you\u2019re", "you you\u2019re"},
    });
}

// Doubles that grammar makes stay; the same words said twice where grammar has no place for it are a
// stutter and go.
TEST(TranscriptTidierTest, KeepsTheDoublesGrammarAllows) {
    expectTidied({
        {"particle then preposition", "log in in the corner", "log in in the corner"},
        {"particle of an inflected verb", "They reined in in front of the post office",
         "They reined in in front of the post office"},
        {"particle of a verb with a doubled consonant", "he logged in in the morning",
         "he logged in in the morning"},
        {"object then subject", "I told you you were right", "I told you you were right"},
        {"object then subject of a clause", "I bet it it works", "I bet it it works"},
        {"a clause then its verb", "what it is is a start", "what it is is a start"},
        {"all a clause is", "All it was was a misunderstanding", "All it was was a misunderstanding"},
        {"a name then its homograph", "Will will join us later", "Will will join us later"},
        {"a noun then its homograph", "the will will be read today", "the will will be read today"},
        {"conjunction then demonstrative", "I know that that works", "I know that that works"},
        {"verbs outside the safe words", "he had had enough, what it does does matter, May may join",
         "he had had enough, what it does does matter, May may join"},
        {"in as an adverb after a verb", "it is in in the drawer", "it is in in the drawer"},
        {"a conjunction then a demonstrative opening a sentence", "That that was great",
         "That that was great"},
    });
    expectTidied({
        {"a preposition after a noun", "the key to to the door", "the key to the door"},
        {"a subject after a conjunction", "and you you should go", "and you should go"},
        {"a subject at the start", "you you should go. It it works", "you should go. It works"},
        {"a subject after a modal", "can you you send it", "can you send it"},
        {"the verb without a clause before it", "the plan is is good", "the plan is good"},
        {"that before a subject", "I think that that we agree", "I think that we agree"},
        {"a modal said twice", "we will will go", "we will go"},
    });
}

// Which doubles are stutters: a repeat is written once only where the second word adds nothing to any
// reading of the sentence, and stays wherever a reading gives each word work of its own. Each case holds
// as written, as the speech analyser writes it (lower case, no punctuation) and in sentence case.
TEST(TranscriptTidierTest, CollapsesARepeatOnlyWhereItCanOnlyBeAStutter) {
    struct Case {
        const char* kind;
        const char* said;
        const char* stutterOnce; // the words with the stutter written once; "" where the double stays
    };
    const Case cases[] = {
        // A clause that a form of "be" ends, then the sentence's verb.
        {"a clause opened by where", "where the old station was was never clear to me", ""},
        {"a clause opened by what, far back", "what the manager from the office said was was fair", ""},
        {"a noun and a clause without its relative word", "the way it was was better", ""},
        {"a plain subject: a stutter", "the plan is is good", "the plan is good"},
        {"a pronoun subject: a stutter", "they were were late again", "they were late again"},
        {"a subject after a verb of thinking: a stutter", "I think the bus is is late",
         "I think the bus is late"},
        // "that" as a conjunction, then a demonstrative.
        {"that that opening the dictation", "that that worked at all surprised everyone", ""},
        {"that that inside a sentence", "the fact that that failed was no surprise", ""},
        {"that before a subject: a stutter", "I hope that that we win", "I hope that we win"},
        // "will" as a name or a noun, then the modal.
        {"a name after an adverb", "luckily will will bring the cake", ""},
        {"a name opening the dictation", "will will pick us up at noon", ""},
        {"a name after a verb of hoping", "I hope will will call", ""},
        {"the modal after its subject: a stutter", "we will will be there", "we will be there"},
        {"the modal before its subject: a stutter", "will will you come", "will you come"},
        // A preposition left at the end of a clause, then one that opens a phrase.
        {"a question with who", "who are you waiting for for the interview", ""},
        {"a question with which", "which team are you playing for for the cup", ""},
        {"a relative clause without its relative word", "the hotel we stayed at at the coast was lovely", ""},
        {"an infinitive after a noun", "I need someone to talk to to pass the time", ""},
        {"a passive", "he was laughed at at school", ""},
        {"no clause to leave it behind: a stutter", "we looked at at the photos", "we looked at the photos"},
        {"a preposition after a noun: a stutter", "a cup of of tea", "a cup of tea"},
        {"to before an infinitive: a stutter", "you need to to call her", "you need to call her"},
        {"for before a phrase: a stutter", "I waited for for an hour", "I waited for an hour"},
        // "in" also ends a phrase as an adverb.
        {"in after a verb", "the fever sets in in the evening", ""},
        {"in after an object", "they moved the boxes in in the spring", ""},
        {"in after a be verb", "he is in in the mornings", ""},
        {"in after a pronoun object", "just put it in in the drawer", ""},
        {"in opening the dictation: a stutter", "in in the morning we left", "in the morning we left"},
        {"in after a subject: a stutter", "and we in in the end agreed", "and we in the end agreed"},
        // Pronouns.
        {"a pronoun ending a comparison", "she is taller than I I think", ""},
        {"a pronoun ending an inversion", "so do we we tried it last year", ""},
        {"a pronoun ending a question without a verb", "where are you you look lost", ""},
        {"a subject said twice: a stutter", "I I think so", "I think so"},
        {"a subject after a conjunction: a stutter", "and we we should go", "and we should go"},
        {"a subject after a modal: a stutter", "can you you help", "can you help"},
        // Articles, conjunctions and quoted words.
        {"an article said twice: a stutter", "she bought a a new car", "she bought a new car"},
        {"the letter after a label", "we chose plan a a week ago", ""},
        {"a conjunction said twice: a stutter", "and and then we left", "and then we left"},
        {"a conjunction quoted after words", "use the words and and or", ""},
        {"a conjunction named after an article", "the and and the or are both operators", ""},
        {"the article said twice: a stutter", "the the report is late", "the report is late"},
    };
    auto lowerCase = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    auto sentenceCase = [](std::string text) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text + ".";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<std::string> expected = comparedWords(*c.stutterOnce ? c.stutterOnce : c.said);
        for (const std::string& shape : {std::string(c.said), lowerCase(c.said), sentenceCase(c.said)}) {
            const std::string tidied = TranscriptTidier::tidy(shape, {});
            EXPECT_EQ(comparedWords(tidied), expected) << shape << " -> " << tidied;
        }
    }
}

// Letter case tells a name or a quoted word from the word itself; a capital that only opens a sentence
// tells nothing.
TEST(TranscriptTidierTest, LetterCaseKeepsNamesAndQuotedWordsBesideTheirHomographs) {
    expectTidied({
        {"a quoted word in capitals", "the words AND and OR", "the words AND and OR"},
        {"a name inside a sentence", "luckily Will will bring the cake", "luckily Will will bring the cake"},
        {"a capitalised word after the same in lower case", "we saw the The concert",
         "we saw the The concert"},
        {"a capital that opens the sentence", "The the report is late. A a week passed",
         "The report is late. A week passed"},
        {"I is always a capital", "so I I think", "so I think"},
    });
}

// Doubles that read as grammar where the kinds above don't reach, each as written and as the speech
// analyser writes it (lower case, no punctuation); beside each kind, its stutter, which still goes.
TEST(TranscriptTidierTest, KeepsGrammaticalDoublesInBothShapesAndStillCollapsesStutters) {
    struct Case {
        const char* kind;
        const char* said; // as the analyser writes it; "" when it is the written form in lower case
        const char* written;
        const char* tidied; // the written form tidied: itself when the double stays
    };
    const Case cases[] = {
        {"a stranded preposition, then the same one", "", "the drawer I keep the spoons in in the kitchen",
         ""},
        {"a stranded preposition before an infinitive", "", "the friend I was talking to to plan the trip",
         ""},
        {"a stranded preposition after a relative word", "",
         "this is the shop that we shopped at at the mall", ""},
        {"a stranded preposition after a relative pronoun subject", "",
         "the box it came in in the mail is gone", ""},
        {"no noun before the clause: a stutter", "", "I went to to the store", "I went to the store"},
        {"an infinitive marker said twice", "", "the thing you have to to do is rest",
         "the thing you have to do is rest"},
        {"a particle verb with its object between", "", "he turned the form in in the afternoon", ""},
        {"a particle verb with a pronoun object", "", "you never voted them in in the first place", ""},
        {"a particle verb with a possessive noun phrase", "", "she handed her essay in in time", ""},
        {"it after did with a subject", "", "when we did it it worked", ""},
        {"it after do with a subject and an adverb", "they really do it it happens often",
         "They really do it. It happens often.", ""},
        {"it after did opening a question: a stutter", "", "did it it work", "did it work"},
        {"it after why did: a stutter", "", "why did it it break", "why did it break"},
        {"it twice at the end: a stutter", "", "I know you did it it", "I know you did it"},
        {"you joined to an object", "i know them or you you decide", "I know them, or you. You decide.", ""},
        {"a lower-case name after a verb of thinking", "", "i think will will come over", ""},
        {"a lower-case name after a conjunction", "", "anna and will will cook tonight", ""},
        {"will twice before a subject: a stutter", "", "will will you come", "will you come"},
        {"will twice after a subject: a stutter", "", "we will will go", "we will go"},
        {"the letter after an", "she got an a a week ago", "She got an A a week ago.", ""},
        {"an article said twice: a stutter", "", "she took a a week off", "she took a week off"},
        {"I ending an inverted clause", "so do i i believe it", "So do I. I believe it.", ""},
        {"I said twice: a stutter", "", "can i i come", "can i come"},
        {"this as an object", "it's not as bad as this this is the worst",
         "It's not as bad as this. This is the worst.", ""},
        {"this said twice at the start: a stutter", "", "this this is the worst", "this is the worst"},
        {"a clause after as, then its verb", "as lovely as it is is that it's hard",
         "As lovely as it is, is that it's hard?", ""},
        {"a demonstrative, its relative clause and its verb", "that that is is", "That, that is, is.", ""},
        {"the stutter in front of a report", "", "the the report is late", "the report is late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string written = c.written;
        const std::string tidied = *c.tidied ? c.tidied : c.written;
        EXPECT_EQ(TranscriptTidier::tidy(written, {}), tidied);
        if (!*c.said) continue;
        // Spoken, the double meets without the marks that part it in writing.
        const std::string said = c.said;
        EXPECT_EQ(TranscriptTidier::tidy(said, {}), said);
    }
}

// A double at the end of a sentence, or before a word joined to the next by a hyphen, is judged by the
// rules that hold inside a sentence; each case as written and as the speech analyser writes it (lower
// case, no punctuation, a hyphen a space). Beside them, stutters in the same places, which still go.
TEST(TranscriptTidierTest, DoublesAtASentencesEndAndBeforeAHyphenatedWordAreJudgedLikeAnyOther) {
    expectDoublesJudgedInBothShapes({
        {"a particle, then the preposition it leaves behind", "That's the account I logged in in.", ""},
        {"a preposition left behind after a particle", "It's the town we grew up in in.", ""},
        {"the same, before the next sentence", "It's the house we moved in in. We loved it.", ""},
        {"a question that leaves its preposition behind, then nothing: a stutter", "Who are you waiting for for?",
         "Who are you waiting for?"},
        {"to twice before nothing after a verb that takes it: a stutter", "We are going to to.",
         "We are going to."},
        {"to twice at the end before the next sentence: a stutter", "I have to to. Then I leave.",
         "I have to. Then I leave."},
        {"it twice at the end: a stutter", "I know you did it it.", "I know you did it."},
        {"a name, then the modal ending the sentence", "Nobody thinks he will, but I know Will will.", ""},
        {"the modal twice after its subject at the end: a stutter", "I said we will will.",
         "I said we will."},
        {"a preposition before its own compound", "Move it back to to-do.", ""},
        {"a preposition before a compound adjective", "Most of them teach at at-risk schools.", ""},
        {"in before a compound adjective", "We met in in-person sessions.", ""},
        {"in before a compound after a determiner", "Some worked remotely and some in in-house teams.", ""},
        {"an infinitive marker twice before do: a stutter", "We have to to do it.", "We have to do it."},
        {"an infinitive stutter beside a compound", "I need to to finish the to-do list.",
         "I need to finish the to-do list."},
    });
    // A word joined to the one before by a hyphen is no repeat of the word after it either.
    expectTidied({
        {"a compound ending in the word", "We built a lean-to to store wood.",
         "We built a lean-to to store wood."},
        {"a hyphenated word after its repeat", "the the-end-is-near sign", "the the-end-is-near sign"},
        {"a typographic hyphen", "Move it back to to\u2010do.", "Move it back to to\u2010do."},
    });
}

// A filler that is the whole of a quotation, or that is spelled out beside it, is mentioned rather than
// said, and stays; after "called", "named", "spelled" or "the word" without such a sign it is the
// speaker's hesitation and goes. A filler that only starts a quotation goes too.
TEST(TranscriptTidierTest, AMentionedFillerStays) {
    expectTidied({
        {"straight quotes", "She wrote \"uh\" on the whiteboard.", "She wrote \"uh\" on the whiteboard."},
        {"curly quotes", "He typed \u201Cum\u201D into the search box.",
         "He typed \u201Cum\u201D into the search box."},
        {"single quotes", "Don't write 'erm' in the minutes.", "Don't write 'erm' in the minutes."},
        {"a mark inside the quotation", "\"Uh?\" was all he said.", "\"Uh?\" was all he said."},
        {"a quotation opening the text", "\"Um,\" she said, \"not today.\"",
         "\"Um,\" she said, \"not today.\""},
        {"the word and quotes", "She wrote the word \"uh\" on the whiteboard.",
         "She wrote the word \"uh\" on the whiteboard."},
        {"called and quotes", "My first pet was called \"Um\".", "My first pet was called \"Um\"."},
        {"spelled out after it", "there is a band called um, u m, from leeds",
         "there is a band called um, u m, from leeds"},
        {"spelled with hyphens after it", "The word is erm, E-R-M.", "The word is erm, E-R-M."},
        {"spelled out before it", "it is spelled u h uh", "it is spelled u h uh"},
    });
    expectTidied({
        {"a filler that starts a quotation", "She said \"uh, no.\"", "She said \"no.\""},
        {"a filler inside a quotation", "She said \"no, um, later.\"", "She said \"no, later.\""},
        {"after a pause behind the word", "The word, um, escapes me.", "The word, escapes me."},
        {"a bare filler", "she wrote uh the letter", "she wrote the letter"},
        {"letters that spell another word", "the band is called um u s", "the band is called u s"},
    });
}

// Without quotes or spelling, a filler after a word that may introduce a name or a quoted word is a
// hesitation before the name: it goes, as written and as the speech analyser writes it.
TEST(TranscriptTidierTest, AHesitationAfterCalledNamedSpelledOrWordGoes) {
    struct Case {
        const char* said;
        const char* meant;
    };
    const Case cases[] = {
        {"My first pet was called um Biscuit.", "My first pet was called Biscuit."},
        {"The new app is named uh Lumen.", "The new app is named Lumen."},
        {"Her surname is spelled, erm, with two Ls.", "Her surname is spelled, with two Ls."},
        {"I can never remember the word um for it.", "I can never remember the word for it."},
        {"She wrote the word uh on the whiteboard.", "She wrote the word on the whiteboard."},
        {"There is a band called um from Leeds.", "There is a band called from Leeds."},
        {"The dog next door is named umm Rex.", "The dog next door is named Rex."},
        {"Our project is called uhh, Northwind.", "Our project is called, Northwind."},
        {"They kept using the term erm synergy.", "They kept using the term synergy."},
    };
    for (const auto& c : cases) {
        for (auto make : {&cleanupcorpus::asWritten, &cleanupcorpus::analyserShape}) {
            const std::string said = make(c.said);
            const std::string tidied = TranscriptTidier::tidy(said, {});
            EXPECT_EQ(tidied, make(c.meant)) << said;
        }
    }
}

// A stutter at the end of a question or after a relative clause is written once; beside each kind, a
// double that grammar makes in the same place, which stays. Each as written and as the speech analyser
// writes it.
TEST(TranscriptTidierTest, StuttersAtAQuestionsEndAndAfterARelativeClauseAreWrittenOnce) {
    expectDoublesJudgedInBothShapes({
        {"to at a question's end", "Who did you give the keys to to?", "Who did you give the keys to?"},
        {"at at a question's end", "Which hotel did you stay at at?", "Which hotel did you stay at?"},
        {"for at a question's end", "Who is this present for for?", "Who is this present for?"},
        {"of at a question's end", "What is the frame made of of?", "What is the frame made of?"},
        {"with at a statement's end", "I forgot who I came with with.", "I forgot who I came with."},
        {"a particle, then the preposition it leaves behind, still stays", "That's the account I logged in in.",
         ""},
        {"a preposition left behind before a phrase still stays", "Who are you waiting for for the interview?",
         ""},
        // A relative clause whose relative word is its subject is whole before the sentence goes on.
        {"at at after a relative clause", "The kids who live next door are at at risk.",
         "The kids who live next door are at risk."},
        {"at at risk of after a relative clause", "Pupils who miss class are at at risk of failing.",
         "Pupils who miss class are at risk of failing."},
        {"was was after a relative clause", "The man who fixed our roof was was very quick.",
         "The man who fixed our roof was very quick."},
        {"is is after a relative clause with that", "The team that won the cup is is celebrating.",
         "The team that won the cup is celebrating."},
        {"for for after a relative clause with which", "The car which broke down is for for sale.",
         "The car which broke down is for sale."},
        {"a relative clause with its own subject leaves a preposition behind", "The shop that we shopped at at the mall closed.",
         ""},
        {"a relative word as the object", "The girl who you waited for for an hour left.", ""},
        {"a compound before its noun after a relative clause", "Teachers who stay teach at at risk schools.", ""},
        {"a clause that a form of be ends", "Where the old station was was never clear.", ""},
    });
}

// Words that sound like fillers but say something, and capitals that make a filler a name.
TEST(TranscriptTidierTest, KeepsWordsThatOnlyLookLikeFillers) {
    expectTidied({
        {"uh huh says yes", "uh huh that works for me", "uh huh that works for me"},
        {"with a capital and a comma", "Uh huh, that works for me.", "Uh huh, that works for me."},
        {"uh oh says something went wrong", "uh oh we missed the bus", "uh oh we missed the bus"},
        {"hyphenated forms", "Mm-hmm, uh-oh, uh-huh.", "Mm-hmm, uh-oh, uh-huh."},
        {"mm hmm is no filler either", "mm hmm sounds good", "mm hmm sounds good"},
        {"a capital inside a sentence is a name", "the Um family moved in next to the Erm twins",
         "the Um family moved in next to the Erm twins"},
        {"a capital after a sentence end is a filler", "We met. Um we left! Erm we came back",
         "We met. we left! we came back"},
        {"uh before other words is still a filler", "uh the huh factor, uh oh-so-nice",
         "the huh factor, oh-so-nice"},
    });
}

// A capitalised filler is a filler only where it opens a sentence: at the start of the text or after a
// sentence's end, with or without a quotation mark or bracket before it. An opening quotation mark or
// bracket inside a sentence opens a title or a name, not a sentence.
TEST(TranscriptTidierTest, ACapitalisedFillerAfterAnOpeningMarkInsideASentenceIsAWord) {
    expectTidied({
        {"straight quotes", "We read \"Um, Really\" in class.", "We read \"Um, Really\" in class."},
        {"curly quotes", "We read \u201CUm, Really\u201D in class.",
         "We read \u201CUm, Really\u201D in class."},
        {"single quotes", "the song 'Erm' was a hit", "the song 'Erm' was a hit"},
        {"parentheses", "the band (Uhm Collective) played", "the band (Uhm Collective) played"},
        {"brackets", "see [Um] for details", "see [Um] for details"},
        {"quoted speech inside a sentence", "She said \"Um we left.\"", "She said \"Um we left.\""},
    });
    expectTidied({
        {"a quotation opening the text", "\"Um, really?\" she asked.", "\"really?\" she asked."},
        {"a curly quotation after a sentence's end", "He paused. \u201CUm we left.\u201D",
         "He paused. \u201Cwe left.\u201D"},
        {"a bracket after a sentence's end", "It rained. (Uh we stayed in.)", "It rained. (we stayed in.)"},
        {"a lower-case filler inside quotes", "We read \"um, Really\" in class.",
         "We read \"Really\" in class."},
    });
}

// A whole word broken off with a dash is said in full; a cut-off fragment joins the word it starts.
TEST(TranscriptTidierTest, AWholeWordBeforeADashIsNoStutter) {
    expectTidied({
        {"no before an em dash", "I said no— nobody came", "I said no— nobody came"},
        {"so before an en dash", "it was so– sometimes it was fine", "it was so– sometimes it was fine"},
        {"a whole word with a hyphen is cut off", "I said no- nobody came", "I said nobody came"},
        {"a fragment before an em dash", "th— the plan", "the plan"},
    });
}

TEST(TranscriptTidierTest, RepairsStuttersKeepingTheFragmentsCase) {
    expectTidied({
        {"hyphen", "th- the plan", "the plan"},
        {"capital fragment", "Th- the plan", "The plan"},
        {"em dash", "b— but", "but"},
        {"en dash", "wh– where", "where"},
        {"one-letter word repeated", "I- I", "I- I"},
        {"fragment longer than three letters", "plan- planning", "plan- planning"},
        {"different word", "th- a plan", "th- a plan"},
    });
}

TEST(TranscriptTidierTest, RepairsPunctuationSpacing) {
    expectTidied({
        {"space before marks and doubled marks", "Hello , world !!", "Hello, world!"},
        {"ellipsis becomes one period", "Wait... what", "Wait. what"},
        {"comma before a terminal mark", "Yes,.", "Yes."},
        {"comma and space before a terminal mark", "Yes, .", "Yes."},
        {"trailing comma", "and then,", "and then"},
        {"trailing semicolon", "and then ;", "and then"},
        {"punctuation only", "?!", "!"},
    });
}

TEST(TranscriptTidierTest, PunctuationSpacingIsOnePassOverLongWhiteSpace) {
    // Called on its own (tidy() collapses white space first). Retrying a run of white space from each of
    // its characters would take hours on these.
    const std::string run(100'000, ' ');
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"run without a mark", "a" + run + "b", "a b"},
             {"run before a mark", "a" + run + "! b", "a! b"},
             {"run before a closing comma", "a" + run + "," + run, "a"},
             {"run of line breaks", "a" + std::string(100'000, '\n') + "b", "a b"},
         }) {
        EXPECT_EQ(TranscriptTidier::normalizePunctuationSpacing(c.input), c.expected) << c.name;
    }
}

TEST(TranscriptTidierTest, ParsesCorrectionLinesAndSkipsUnusableOnes) {
    auto parsed = Mapping::parse("teh -> the\n# note\nopen ai => OpenAI\nx -> \na -> b -> c");
    EXPECT_EQ(parsed, (std::vector<Mapping>{{"teh", "the"}, {"open ai", "OpenAI"}}));

    struct ParseCase {
        const char* name;
        std::string text;
        std::vector<Mapping> expected;
    };
    const ParseCase cases[] = {
        {"empty", "", {}},
        {"arrow character", "  gpt  →  GPT  ", {{"gpt", "GPT"}}},
        {"first separator kind wins", "a -> b => c", {{"a", "b => c"}}},
        {"fat arrow twice", "a => b => c", {}},
        {"no separator", "just words", {}},
        {"empty spoken side", " -> x", {}},
        {"comment with a separator", "# a -> b", {}},
        {"carriage returns and other line breaks",
         "a -> 1\r\nb -> 2\u2028c -> 3\x0B"
         "d -> 4",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"first rule for a spoken form wins", "teh -> the\nTeh -> The\ntéh -> x", {{"teh", "the"}}},
        {"spacing does not make a new spoken form", "new york -> A\nnew   york -> B", {{"new york", "A"}}},
        {"internal spacing kept as typed", "new \t york -> NY", {{"new \t york", "NY"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mapping::parse(c.text), c.expected);
    }
}

TEST(TranscriptTidierTest, AppliesCorrectionsAsWholeWordsWithTheReplacementAsWritten) {
    const std::vector<Mapping> corrections = {{"teh", "the"}, {"open ai", "OpenAI"}, {"cat", "dog"}};
    expectTidied(
        {
            {"multi-word spoken form with extra spaces", "I use Open  AI daily", "I use OpenAI daily"},
            {"replacement keeps its own case", "Teh end", "the end"},
            {"inside a longer word", "concatenate cat_name", "concatenate cat_name"},
            {"before punctuation", "cat.", "dog."},
            {"in brackets", "(cat)", "(dog)"},
            {"after an accented letter", "écat", "écat"},
        },
        corrections);
}

TEST(TranscriptTidierTest, LongestSpokenFormWinsWhateverTheLineOrder) {
    const char* input = "new york city hall";
    EXPECT_EQ(TranscriptTidier::tidy(input, Mapping::parse("new york -> New York\nnew york city -> NYC")),
              "NYC hall");
    EXPECT_EQ(TranscriptTidier::tidy(input, Mapping::parse("new york city -> NYC\nnew york -> New York")),
              "NYC hall");
    // Extra spaces typed in a rule do not make it longer than a rule with more words.
    EXPECT_EQ(
        TranscriptTidier::tidy(input, Mapping::parse("new        york -> New York\nnew york city -> NYC")),
        "NYC hall");
}

TEST(TranscriptTidierTest, SpokenFormsMatchAcrossAnyWhiteSpace) {
    const auto corrections = Mapping::parse("new  york -> New York");
    EXPECT_EQ(TranscriptTidier::tidy("I love new york", corrections), "I love New York");
    EXPECT_EQ(TranscriptTidier::apply(corrections, "new\nyork and new\tyork"), "New York and New York");
}

TEST(TranscriptTidierTest, CorrectionsAreComparedWithoutCaseAndAccents) {
    // The pattern finds "CAFE" without regard to case; the accent-free comparison then picks the rule.
    EXPECT_EQ(TranscriptTidier::apply({{"cafe", "Café"}}, "the CAFE opens"), "the Café opens");
    EXPECT_EQ(TranscriptTidier::apply({{"resume", "résumé"}, {"naïve", "naive"}}, "my Resume is NAÏVE"),
              "my résumé is naive");
}

TEST(TranscriptTidierTest, UnusableCorrectionsChangeNothing) {
    EXPECT_EQ(TranscriptTidier::apply({}, "keep me"), "keep me");
    EXPECT_EQ(TranscriptTidier::apply({{"", "x"}, {"keep", ""}, {"  ", "y"}}, "keep me"), "keep me");
    // Fillers are removed before the corrections run, so a rule for one never fires.
    EXPECT_EQ(TranscriptTidier::tidy("um okay", Mapping::parse("um -> hmm")), "okay");
    // Pattern characters in a rule are literal text.
    EXPECT_EQ(TranscriptTidier::apply({{"c++ (v2)", "C++20"}, {"a.b", "X"}}, "use c++ (v2) not aXb or a.b"),
              "use C++20 not aXb or X");
}

TEST(TranscriptTidierTest, KeepsEmojiAndCombiningCharactersIntact) {
    expectTidied({
        {"emoji between words", "great  👍 work 👨‍👩‍👧", "great 👍 work 👨‍👩‍👧"},
        {"decomposed accent stays with its letter", "cafe\u0301 cafe\u0301", "cafe\u0301 cafe\u0301"},
        {"filler before a decomposed accent is a longer word", "um\u0301 yes", "um\u0301 yes"},
    });
}

TEST(TranscriptTidierTest, TidiesVeryLongTranscripts) {
    std::string input;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        input += "um the the plan ,  is good   ";
        expected += (i > 0 ? " " : "") + std::string("the plan, is good");
    }
    EXPECT_EQ(TranscriptTidier::tidy(input, Mapping::parse("plan -> plan")), expected);
}

} // namespace
} // namespace talvora
