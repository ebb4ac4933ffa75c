#pragma once

#include "foundation/Error.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::keldrin {

// Failures of reading or rendering a chat template.
struct ChatTemplateError {
    static constexpr const char* kDomain = "ChatTemplateError";
    enum Code { Missing = 1, Invalid = 2, Unsupported = 3, RenderingFailed = 4 };

    static Error missing() { return Error(kDomain, Missing, "The model has no chat template."); }
    static Error invalid(const std::string& detail) {
        return Error(kDomain, Invalid, "The chat template could not be read: " + detail);
    }
    static Error unsupported(const std::string& detail) {
        return Error(kDomain, Unsupported, "The chat template uses something not supported: " + detail);
    }
    static Error renderingFailed(const std::string& detail) {
        return Error(kDomain, RenderingFailed, "The chat template could not be rendered: " + detail);
    }
    static bool is(const Error& error, Code code) { return error.is(kDomain, code); }
};

struct ChatMessage {
    std::string role; // "system", "user" or "assistant"
    std::string content;
};

// A rendered conversation, with the byte ranges of the text that came from the messages (in order,
// not overlapping). Special-token texts in those ranges are the messages' words, not markup.
struct RenderedText {
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };
    std::string text;
    std::vector<Range> messageText;
};

// A model's chat template (the "chat_template" of tokenizer_config.json): the text the model expects
// for a conversation, written in a small template language. This renders the part of that language
// chat templates use: text with {{ expressions }}, {% if/elif/else %}, {% for %} (with loop.index0,
// loop.first, loop.last ...), {% set %} (names and namespace attributes), {# comments #}, whitespace
// control with "-" and the customary block trimming (the first line break after a block tag and the
// spaces before one on its line go away); expressions with literals, lists and dictionaries, item and
// key lookups, slices, the arithmetic, comparison and logic operators, "in", "is" tests, "~", the
// conditional expression, a fixed set of filters (trim, length, tojson, join, items, ...), a few string
// methods (startswith, endswith, strip ...) and the functions raise_exception, namespace and range.
//
// Nothing else is reachable: there is no attribute access beyond dictionary keys, no file or module
// access, no macros, includes or imports; a template using anything outside the subset is refused when
// it is read, and rendering stops with an error beyond a fixed number of loop iterations or a fixed
// output size.
//
// Immutable once read; render() may be called from several threads.
class ChatTemplate {
public:
    static constexpr std::size_t kMaxSourceBytes = 1u << 20;
    static constexpr std::size_t kMaxOutputBytes = 64u << 20;
    // Each iteration costs a few microseconds (its loop variables are made afresh): real templates loop
    // over the messages and tools, far below this, and a hostile one stops within a fraction of a second.
    static constexpr std::uint64_t kMaxLoopIterations = 100'000;

    // Parses the template text. The special-token texts are what bos_token and eos_token render as.
    static Result<ChatTemplate, Error> make(const std::string& source, std::string bosToken = {},
                                            std::string eosToken = {});
    // The template of a tokenizer_config.json: "chat_template" as a text, or a list of named templates
    // of which the one called "default" is used. bos_token/eos_token are taken from the configuration.
    static Result<ChatTemplate, Error> fromTokenizerConfig(const Json& config);

    // The conversation as the model reads it; with `addGenerationPrompt` followed by the opening of the
    // assistant's turn. The template sees "messages" (each with "role" and "content"),
    // "add_generation_prompt", "bos_token", "eos_token" and "tools" (none: no tools are offered).
    // Fails when the template raises an error (raise_exception), uses a value the wrong way, or breaks a
    // limit.
    Result<std::string, Error> render(const std::vector<ChatMessage>& messages,
                                      bool addGenerationPrompt) const;
    // The same, with the ranges of message text marked. Text the template derives from a message
    // (trimmed, joined, cut or converted) counts as message text.
    Result<RenderedText, Error> renderMarked(const std::vector<ChatMessage>& messages,
                                             bool addGenerationPrompt) const;

    const std::string& source() const { return source_; }
    const std::string& bosToken() const { return bosToken_; }
    const std::string& eosToken() const { return eosToken_; }

    struct Node;

private:
    ChatTemplate() = default;
    std::string source_;
    std::string bosToken_;
    std::string eosToken_;
    std::shared_ptr<const std::vector<std::unique_ptr<Node>>> body_;
};

} // namespace talvora::keldrin
