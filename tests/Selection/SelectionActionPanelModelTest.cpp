#include "Selection/SelectionActionPanelModel.h"

#include "Selection/TransformStore.h"
#include "foundation/ManualScheduler.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using Reply = FakeOnDeviceLanguageModel::Reply;
using Model = SelectionActionPanelModel;
using ActionID = Model::ActionID;
using Outcome = SelectionReplacing::Outcome;

const TranslationLanguage kFrench{"fr", "French"};
const TranslationLanguage kGerman{"de", "German"};
const std::string kSelected = "We should meet on monday to talk about the launch";

// Holds every replace request until the test decides how it ends.
class HeldReplacer : public SelectionReplacing {
public:
    struct Call {
        std::string text;
        SelectionContext context;
        std::function<void()> beforePaste;
        std::function<void(Outcome)> done;
    };
    void replace(std::string text, SelectionContext context, std::function<void()> beforePaste,
                 std::function<void(Outcome)> done) override {
        calls.push_back({std::move(text), std::move(context), std::move(beforePaste), std::move(done)});
    }
    // Ends the last request as the replacer would: the step before the paste only when it pastes.
    void finish(Outcome outcome) {
        Call call = calls.back();
        if (outcome == Outcome::replaced && call.beforePaste) call.beforePaste();
        call.done(outcome);
    }
    std::vector<Call> calls;
};

// Answers with the text's upper-case form, or holds the request when told to.
class ScriptedTranslator : public TextTranslating {
public:
    std::vector<TranslationLanguage> languages{kFrench, kGerman};
    std::optional<Error> failure;
    bool hold = false;
    std::vector<std::pair<std::string, TranslationLanguage>> asked;
    std::function<void(Result<std::string, Error>)> held;

    std::vector<TranslationLanguage> availableLanguages() override { return languages; }
    void translate(std::string text, TranslationLanguage target,
                   std::function<void(Result<std::string, Error>)> done) override {
        asked.emplace_back(text, target);
        if (hold) {
            held = std::move(done);
            return;
        }
        if (failure) return done(fail(*failure));
        done("[" + target.id + "] " + text);
    }
};

class SelectionActionPanelModelTest : public ::testing::Test {
protected:
    SelectionActionPanelModelTest() {
        context.text = kSelected;
        context.appName = "Mail";
        context.bundleID = "org.gnome.Evolution";
        context.windowTitle = "Re: launch";
        context.pid = 4242;
    }

    std::unique_ptr<Model> makeModel(TextTranslating* withTranslator,
                                     std::optional<std::string> style = std::nullopt) {
        return std::make_unique<Model>(services, context, withTranslator, replacer, std::move(style), [this] {
            ++dismissals;
            if (onDismiss) onDismiss();
        });
    }
    std::unique_ptr<Model> makeModel() { return makeModel(&translator); }

    void settle() {
        do {
            processor.drain();
        } while (scheduler.runPending() > 0);
    }
    void advance(double seconds) {
        settle();
        const double target = scheduler.now() + seconds;
        constexpr double kStep = 1.0 / 16;
        while (scheduler.now() + kStep < target) {
            scheduler.advance(kStep);
            settle();
        }
        scheduler.advance(target - scheduler.now());
        settle();
    }
    void storeData(const char* key, const std::string& text) {
        settings.set(key, Value(Data(text.begin(), text.end())));
    }
    // The one on-device model, as the application shares it between the actions and the chat.
    void unavailable(LanguageModelUnavailableReason reason) {
        languageModel.setAvailability(LanguageModelAvailability::unavailable(reason));
        chatModel.setAvailability(LanguageModelAvailability::unavailable(reason));
    }
    std::optional<std::string> storedText(const char* key) {
        auto data = settings.dataValue(key);
        if (!data) return std::nullopt;
        return std::string(data->begin(), data->end());
    }

    ManualScheduler scheduler;
    FakeOnDeviceLanguageModel languageModel{scheduler};
    FakeOnDeviceLanguageModel chatModel{scheduler};
    FakeLanguageRecognizer recognizer;
    AppleFoundationModelsPostProcessor processor{languageModel, recognizer, scheduler,
                                                 "test.selection-panel"};
    SettingsStore settings;
    std::vector<std::string> terms{"Talvora"};
    int sounds = 0;
    int dismissals = 0;
    std::function<void()> onDismiss;
    Model::Services services{scheduler,           processor, chatModel, settings, [this] { return terms; },
                             [this] { ++sounds; }};
    SelectionContext context;
    HeldReplacer replacer;
    ScriptedTranslator translator;
};

// Creation: transforms and the translation target

TEST_F(SelectionActionPanelModelTest, ANewPanelStartsEmptyOnTheInstantTab) {
    auto model = makeModel();
    EXPECT_EQ(model->tab(), Model::Tab::instant);
    EXPECT_FALSE(model->runningAction());
    EXPECT_FALSE(model->errorText());
    EXPECT_FALSE(model->toast());
    EXPECT_EQ(model->customRequest(), "");
    EXPECT_EQ(model->chatInput(), "");
    EXPECT_FALSE(model->showOtherModes());
    EXPECT_EQ(model->timeout(), 15);
    EXPECT_EQ(model->chat().timeout(), 15);
    EXPECT_EQ(model->chat().context(), context);
}

TEST_F(SelectionActionPanelModelTest, TheTransformsAreTheResolvedListOfTheStoredUserTransforms) {
    const std::string mine =
        R"([{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","name":"polish","instruction":"Mine."},)"
        R"({"id":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB","name":"Pirate","instruction":"Arr."}])";
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, {"Polish", "Prompt"}},
        {"unreadable", "{not json", {"Polish", "Prompt"}},
        {"a user transform hides the built-in of the same name", mine, {"Prompt", "polish", "Pirate"}},
        {"one damaged entry hides only itself",
         R"([{"id":"AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA","name":"Pirate","instruction":"Arr."},)"
         R"({"id":"not an id","name":7},)"
         R"({"id":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB","name":"Haiku","instruction":"Three lines."}])",
         {"Polish", "Prompt", "Pirate", "Haiku"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.remove(Model::userTransformsStorageKey);
        if (c.stored) storeData(Model::userTransformsStorageKey, *c.stored);
        auto model = makeModel();
        std::vector<std::string> names;
        for (const auto& t : model->transforms()) names.push_back(t.name);
        EXPECT_EQ(names, c.names);
        // The panel reads the setting and never writes it.
        if (c.stored) {
            EXPECT_EQ(storedText(Model::userTransformsStorageKey), c.stored);
        }
    }
}

TEST_F(SelectionActionPanelModelTest, TheTranslationTargetIsTheStoredChoiceElseTheFirstListedLanguage) {
    ScriptedTranslator empty;
    empty.languages.clear();
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        TextTranslating* translator;
        std::optional<TranslationLanguage> target;
    };
    const std::vector<Case> cases = {
        {"stored, even when the translator does not list it", R"({"displayName":"Klingon","id":"tlh"})",
         &translator, TranslationLanguage{"tlh", "Klingon"}},
        {"stored with an extra member", R"j({"id":"pt-BR","displayName":"Portuguese (Brazil)","x":1})j",
         nullptr, TranslationLanguage{"pt-BR", "Portuguese (Brazil)"}},
        {"nothing stored", std::nullopt, &translator, kFrench},
        {"unreadable", R"({"id":"fr"})", &translator, kFrench},
        {"not JSON", "\xff", &translator, kFrench},
        {"no languages", std::nullopt, &empty, std::nullopt},
        {"no translator", std::nullopt, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.remove(Model::translateTargetStorageKey);
        if (c.stored) storeData(Model::translateTargetStorageKey, *c.stored);
        auto model = makeModel(c.translator);
        EXPECT_EQ(model->translateTarget(), c.target);
        // A target found in the translator's list is not written.
        EXPECT_EQ(storedText(Model::translateTargetStorageKey), c.stored);
    }
}

TEST_F(SelectionActionPanelModelTest, AChosenLanguageIsStoredForLaterPanelsAndTranslatesNothing) {
    auto model = makeModel();
    model->setTranslateTarget({"zh-Hans", "Chinese, Simplified"});
    EXPECT_EQ(model->translateTarget(), (TranslationLanguage{"zh-Hans", "Chinese, Simplified"}));
    EXPECT_TRUE(translator.asked.empty());
    EXPECT_FALSE(model->runningAction());
    auto stored = json::parse(*storedText(Model::translateTargetStorageKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, Json::parse(R"({"id":"zh-Hans","displayName":"Chinese, Simplified"})"));
    EXPECT_EQ(makeModel()->translateTarget(), (TranslationLanguage{"zh-Hans", "Chinese, Simplified"}));
}

// The instant actions

TEST_F(SelectionActionPanelModelTest, GrammarRewritesTheSelectionAndPastesItOverIt) {
    languageModel.enqueue(Reply::answer("We should meet on Monday to talk about the launch.", 2));
    auto model = makeModel(&translator, "  Keep it formal. ");
    model->runGrammar();
    EXPECT_EQ(model->runningAction(), ActionID::grammar());
    advance(2);

    const auto requests = languageModel.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& prompt = requests[0].prompt;
    EXPECT_NE(prompt.find("Destination app: Mail\nWindow: Re: launch\n"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("Preferred spellings: Talvora\n"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("<selected_text>\n" + kSelected + "\n</selected_text>"), std::string::npos);
    EXPECT_NE(prompt.find("<command>\nFix grammar, spelling and punctuation. Keep meaning and wording. Also "
                          "follow this app's writing style: Keep it formal.\n</command>"),
              std::string::npos)
        << prompt;

    ASSERT_EQ(replacer.calls.size(), 1u);
    EXPECT_EQ(replacer.calls[0].text, "We should meet on Monday to talk about the launch.");
    EXPECT_EQ(replacer.calls[0].context, context);
    EXPECT_TRUE(model->isApplying());
    EXPECT_EQ(model->runningAction(), ActionID::grammar()); // the row keeps its spinner while pasting
    EXPECT_EQ(dismissals, 0);

    // The panel closes before the paste (and goes away with it); the sound still plays afterwards.
    onDismiss = [&model] { model.reset(); };
    replacer.finish(Outcome::replaced);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(sounds, 1);
    advance(5);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(SelectionActionPanelModelTest, EachActionSendsItsOwnRequest) {
    const Transform pirate{*Uuid::parse("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB"), "Pirate",
                           "Talk like a pirate.", false};
    struct Case {
        const char* name;
        std::function<void(Model&)> run;
        ActionID id;
        std::string expectedInstructionsOrCommand;
    };
    const std::vector<Case> cases = {
        {"polish", [](Model& m) { m.runPolish(); }, ActionID::polish(),
         "<command>\nImprove clarity, flow, and tone while staying close to the original voice. Also follow "
         "this app's writing style: Short.\n</command>"},
        {"custom",
         [](Model& m) {
             m.customRequest.set("  make it a haiku \n");
             m.runCustom();
         },
         ActionID::custom(),
         "<command>\nmake it a haiku Also follow this app's writing style: Short.\n</command>"},
        {"transform", [&pirate](Model& m) { m.runTransform(pirate); }, ActionID::transform(pirate.id),
         "Directive: Talk like a pirate. Also follow this app's writing style: Short."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replacer.calls.clear();
        const size_t before = languageModel.requests().size();
        languageModel.enqueue(Reply::answer("Rewritten.", 1));
        auto model = makeModel(&translator, "Short.");
        c.run(*model);
        EXPECT_EQ(model->runningAction(), c.id);
        advance(1);
        ASSERT_EQ(languageModel.requests().size(), before + 1);
        const std::string seen =
            languageModel.requests().back().prompt + "\n" + languageModel.instructionsOfRequest(before);
        EXPECT_NE(seen.find(c.expectedInstructionsOrCommand), std::string::npos) << seen;
        ASSERT_EQ(replacer.calls.size(), 1u);
        EXPECT_EQ(replacer.calls[0].text, "Rewritten.");
    }
}

TEST_F(SelectionActionPanelModelTest, ACustomRequestKeepsItsTextAndABlankOneStartsNothing) {
    auto model = makeModel();
    model->customRequest.set(" \n\t ");
    model->runCustom();
    EXPECT_FALSE(model->runningAction());
    EXPECT_FALSE(model->errorText());
    advance(1);
    EXPECT_TRUE(languageModel.requests().empty());

    languageModel.enqueue(Reply::answer("Done.", 1));
    model->customRequest.set("shorter");
    model->runCustom();
    advance(1);
    EXPECT_EQ(model->customRequest(), "shorter");
}

TEST_F(SelectionActionPanelModelTest, OnlyOneActionRunsAtATime) {
    languageModel.enqueue(Reply::answer("Fixed.", 3));
    auto model = makeModel();
    model->runGrammar();
    model->runPolish();
    model->runGrammar();
    model->runTranslate();
    model->runTransform(TransformStore::builtIns().front());
    model->customRequest.set("shorter");
    model->runCustom();
    EXPECT_EQ(model->runningAction(), ActionID::grammar());
    advance(3);
    EXPECT_EQ(languageModel.requests().size(), 1u);
    EXPECT_TRUE(translator.asked.empty());
    ASSERT_EQ(replacer.calls.size(), 1u);
    EXPECT_EQ(replacer.calls[0].text, "Fixed.");
}

TEST_F(SelectionActionPanelModelTest, AFailedActionShowsOneLineAndLeavesThePanelUsable) {
    struct Case {
        const char* name;
        std::function<void()> script;
        std::function<void(Model&)> run;
        std::string line;
    };
    auto grammar = [](Model& m) { m.runGrammar(); };
    const std::vector<Case> cases = {
        // What is missing and where to get it, never the model's reason code.
        {"model turned off",
         [this] { unavailable(LanguageModelUnavailableReason::AppleIntelligenceNotEnabled); }, grammar,
         "The language model for rewriting selected text is turned off. Turn on Smart Cleanup in Settings "
         "\u25B8 Voice & Cleanup."},
        {"no model", [this] { unavailable(LanguageModelUnavailableReason::DeviceNotEligible); },
         [](Model& m) { m.runTransform(TransformStore::builtIns().front()); },
         "No language model is ready for rewriting selected text. Choose and download one in Settings "
         "\u25B8 Voice & Cleanup."},
        {"no answer within 15 s", [this] { languageModel.enqueue(Reply::hang()); }, grammar,
         "Smart cleanup timed out after 15.0 seconds"},
        {"an empty answer", [this] { languageModel.enqueue(Reply::answer("   ", 1)); }, grammar,
         "Transform returned no text"},
        {"an assistant's answer",
         [this] { languageModel.enqueue(Reply::answer("Sure, here is the corrected text: We meet.", 1)); },
         grammar, "Transform output was rejected: assistant-style response"},
        {"an answer in another language",
         [this] { languageModel.enqueue(Reply::answer("Нам нужно встретиться в понедельник.", 1)); }, grammar,
         "Transform output was rejected: changed the language of the transcript"},
        {"a model error",
         [this] {
             languageModel.enqueue(Reply::failure(
                 LanguageModelGenerationError::make(LanguageModelGenerationError::GuardrailViolation), 1));
         },
         grammar, "The language model declined the content."},
        {"a transform that fails", [this] { languageModel.enqueue(Reply::answer("", 1)); },
         [](Model& m) { m.runTransform(TransformStore::builtIns().front()); }, "Transform returned no text"},
        {"a translation error",
         [this] { translator.failure = Error("Translation", 1, "French isn't downloaded yet."); },
         [](Model& m) { m.runTranslate(); }, "French isn't downloaded yet."},
        {"an error without a sentence", [this] { translator.failure = Error("Translation", 9, ""); },
         [](Model& m) { m.runTranslate(); }, "Something went wrong. Try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        languageModel.setAvailability(LanguageModelAvailability::available());
        chatModel.setAvailability(LanguageModelAvailability::available());
        translator.failure.reset();
        c.script();
        auto model = makeModel();
        c.run(*model);
        advance(15);
        EXPECT_FALSE(model->runningAction());
        EXPECT_EQ(model->errorText(), c.line);
        EXPECT_TRUE(replacer.calls.empty());
        EXPECT_EQ(dismissals, 0);
        EXPECT_EQ(sounds, 0);
        // The next action clears the line when it starts.
        languageModel.setAvailability(LanguageModelAvailability::available());
        model->runPolish();
        EXPECT_EQ(model->errorText(), std::nullopt);
        EXPECT_EQ(model->runningAction(), ActionID::polish());
        model->cancelInFlight();
        settle();
    }
}

TEST_F(SelectionActionPanelModelTest, ARequestThatAsksForATranslationMayChangeTheLanguage) {
    languageModel.enqueue(Reply::answer("Нам нужно встретиться в понедельник.", 1));
    auto model = makeModel();
    model->customRequest.set("translate this into Russian");
    model->runCustom();
    advance(1);
    EXPECT_FALSE(model->errorText());
    ASSERT_EQ(replacer.calls.size(), 1u);
    EXPECT_EQ(replacer.calls[0].text, "Нам нужно встретиться в понедельник.");
}

TEST_F(SelectionActionPanelModelTest, TranslateUsesTheTargetAndPastesTheTranslationUnchanged) {
    auto model = makeModel();
    model->setTranslateTarget(kGerman);
    model->runTranslate();
    settle();
    ASSERT_EQ(translator.asked.size(), 1u);
    EXPECT_EQ(translator.asked[0], std::make_pair(kSelected, kGerman));
    ASSERT_EQ(replacer.calls.size(), 1u);
    EXPECT_EQ(replacer.calls[0].text, "[de] " + kSelected);
}

TEST_F(SelectionActionPanelModelTest, TranslateWithoutATargetOrTranslator) {
    auto withoutTranslator = makeModel(nullptr);
    withoutTranslator->runTranslate();
    EXPECT_FALSE(withoutTranslator->runningAction());
    EXPECT_FALSE(withoutTranslator->errorText());

    ScriptedTranslator empty;
    empty.languages.clear();
    auto withoutTarget = makeModel(&empty);
    withoutTarget->runTranslate();
    settle();
    EXPECT_FALSE(withoutTarget->runningAction());
    EXPECT_EQ(withoutTarget->errorText(), "Choose a language first.");
    EXPECT_TRUE(empty.asked.empty());
}

// Copy instead of paste, and closing

TEST_F(SelectionActionPanelModelTest, AResultLeftOnTheClipboardShowsTheToastAndClosesTheLaterPanel) {
    languageModel.enqueue(Reply::answer("Fixed.", 1));
    auto model = makeModel();
    model->runGrammar();
    advance(1);
    replacer.finish(Outcome::copied);
    EXPECT_EQ(model->toast(), "Copied \u2014 paste it yourself");
    EXPECT_FALSE(model->runningAction());
    EXPECT_FALSE(model->isApplying());
    EXPECT_EQ(sounds, 0);
    advance(1.79);
    EXPECT_EQ(dismissals, 0);
    advance(0.01);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(SelectionActionPanelModelTest, ClosingThePanelDuringAnActionDropsWhateverItStillDelivers) {
    struct Case {
        const char* name;
        std::function<void(Model&)> run;
    };
    const std::vector<Case> cases = {
        {"model answer",
         [this](Model& m) {
             languageModel.enqueue(Reply::answer("Fixed.", 5).ignoringStop());
             m.runGrammar();
         }},
        {"model failure",
         [this](Model& m) {
             languageModel.enqueue(Reply::answer("", 5).ignoringStop());
             m.runGrammar();
         }},
        {"translation",
         [this](Model& m) {
             translator.hold = true;
             m.runTranslate();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        c.run(*model);
        advance(1);
        model->cancelInFlight();
        EXPECT_TRUE(model->isCancelled());
        if (translator.held) std::exchange(translator.held, nullptr)(std::string("[fr] late"));
        advance(10);
        EXPECT_FALSE(model->errorText());
        EXPECT_TRUE(replacer.calls.empty());
        EXPECT_EQ(sounds, 0);
        // The chat's Apply does nothing either once the panel was closed.
        model->applyResult("chat reply");
        EXPECT_TRUE(replacer.calls.empty());
        translator.hold = false;
    }
    // The model's request was asked to stop.
    for (const auto& r : languageModel.requests()) EXPECT_TRUE(r.stopRequested);
}

TEST_F(SelectionActionPanelModelTest, ClosingThePanelWhileTheResultIsPastedLetsThePasteFinish) {
    languageModel.enqueue(Reply::answer("Fixed.", 1));
    auto model = makeModel();
    model->runGrammar();
    advance(1);
    ASSERT_EQ(replacer.calls.size(), 1u);
    model->cancelInFlight();
    EXPECT_FALSE(model->isCancelled());
    replacer.finish(Outcome::replaced);
    EXPECT_EQ(sounds, 1);
}

TEST_F(SelectionActionPanelModelTest, AModelDestroyedWhileCopyingNeitherShowsNorClosesAnything) {
    languageModel.enqueue(Reply::answer("Fixed.", 1));
    auto model = makeModel();
    model->runGrammar();
    advance(1);
    model.reset();
    replacer.finish(Outcome::copied);
    advance(3);
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(sounds, 0);
}

TEST_F(SelectionActionPanelModelTest, TheCloseButtonDismisses) {
    auto model = makeModel();
    onDismiss = [&model] { model.reset(); };
    model->close();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(model);
}

// Chat

TEST_F(SelectionActionPanelModelTest, SendChatHandsTheTrimmedInputToTheChatOncePerReply) {
    chatModel.enqueue(Reply::answer("Shorter.", 2));
    auto model = makeModel(&translator, "Warm.");
    model->chatInput.set("  \n ");
    model->sendChat();
    EXPECT_TRUE(model->chat().messages().empty());
    EXPECT_EQ(model->chatInput(), "  \n ");

    model->chatInput.set(" shorter\n");
    model->sendChat();
    EXPECT_EQ(model->chatInput(), "");
    EXPECT_TRUE(model->chat().isResponding());
    EXPECT_EQ(model->chat().messages().at(0).text, "shorter");

    model->chatInput.set("friendlier");
    model->sendChat();
    EXPECT_EQ(model->chatInput(), "friendlier"); // kept while a reply is pending
    advance(2);
    ASSERT_EQ(model->chat().messages().size(), 2u);
    EXPECT_EQ(chatModel.requests().size(), 1u);
    EXPECT_NE(chatModel.sessions().at(0).instructions.find("Follow this app's writing style: Warm."),
              std::string::npos);
}

TEST_F(SelectionActionPanelModelTest, TheChatsApplyIsNotBlockedByARunningAction) {
    languageModel.enqueue(Reply::hang());
    auto model = makeModel();
    model->runGrammar();
    model->applyResult("A chat reply.");
    ASSERT_EQ(replacer.calls.size(), 1u);
    EXPECT_EQ(replacer.calls[0].text, "A chat reply.");
}

} // namespace
} // namespace talvora
