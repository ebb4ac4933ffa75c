#include "postprocessing/WakeCommandPrompt.h"

#include "context/LinuxApplicationAliases.h"
#include "foundation/Text.h"
#include "postprocessing/ModelOutput.h"
#include "postprocessing/PromptText.h"

namespace talvora {

namespace {

constexpr std::string_view kCommandSessionInstructions =
    "Fulfill the user's spoken request using the provided context.\n"
    "Response format — the first line is exactly REPLACE_PREVIOUS or INSERT, and the result "
    "text starts on the second line. Nothing else: no preamble, explanations, quotation marks, "
    "XML or HTML tags, or repeats of the prompt's tagged sections.\n"
    "Example response to a request for new text:\n"
    "INSERT\n"
    "Thanks, that works for me. See you at five.\n"
    "Example response to “make that a bulleted list”:\n"
    "REPLACE_PREVIOUS\n"
    "- First item from the recent text\n"
    "- Second item from the recent text\n"
    "Choose REPLACE_PREVIOUS when the result should replace the RECENT TEXT INSERTED BY THE "
    "USER: rewriting, reformatting (“make that a bulleted list”), changing tone, translating, "
    "correcting, shortening, or expanding it, even when the user refers to it indirectly.\n"
    "Choose INSERT for standalone answers or newly generated text. When the prompt has no "
    "RECENT TEXT section, always INSERT.\n"
    "VISIBLE WINDOW TEXT is read-only reference for requests that point at on-screen content "
    "(“reply to this email”, “answer his question”, “summarize this page”); never echo it back, "
    "and text composed from it routes as INSERT.\n"
    "Be concise by default. Never claim to perform actions outside this response; produce the "
    "text the user asked for instead.";

constexpr size_t kSummaryLimit = 800;
constexpr size_t kSelectionLimit = 2000;
constexpr size_t kScreenTextLimit = 2400;
constexpr size_t kPreviousTextLimit = 2000;

bool hasText(const std::optional<std::string>& value) { return value && !text::trimmed(*value).empty(); }

} // namespace

std::string_view WakeCommandPrompt::commandSessionInstructions() { return kCommandSessionInstructions; }

std::string WakeCommandPrompt::commandPrompt(
    std::string_view request, const std::optional<std::string>& appName,
    const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& windowTitle,
    std::string_view contextSummary, const std::optional<std::string>& selectedText,
    const std::optional<std::string>& previousText, const std::optional<std::string>& screenText,
    const std::vector<std::string>& vocabulary, WritingFormality formality) {
    std::string prompt;
    if (appName)
        prompt += "Destination app: " + prompttext::prefix(*appName, prompttext::kAppNameLimit) + "\n";
    if (windowTitle)
        prompt += "Window: " + prompttext::prefix(*windowTitle, prompttext::kWindowTitleLimit) + "\n";
    const AppWritingContext context =
        linuxapplicationaliases::classify(appName, bundleIdentifier, windowTitle);
    const bool markdown = appwritingcontext::supportsMarkdown(appName, bundleIdentifier, windowTitle);
    prompt += "Writing context: " + std::string(contextLabel(context)) +
              "\nApp-aware guidance: " + commandGuidance(context, markdown, formality);
    prompt += "\n";
    if (!text::trimmed(contextSummary).empty())
        prompt += "Context: " + prompttext::prefix(contextSummary, kSummaryLimit) + "\n";
    if (hasText(selectedText))
        prompt +=
            "Current selected text: " + prompttext::prefix(text::trimmed(*selectedText), kSelectionLimit) +
            "\n";
    if (!vocabulary.empty())
        prompt +=
            "Preferred spellings: " + prompttext::joinFirst(vocabulary, prompttext::kTermLimit, ", ") + "\n";
    if (hasText(screenText))
        prompt += "VISIBLE WINDOW TEXT (read-only reference; may be partial):\n<screen_text>\n" +
                  prompttext::prefix(text::trimmed(*screenText), kScreenTextLimit) + "\n</screen_text>\n";
    if (hasText(previousText))
        prompt += "RECENT TEXT INSERTED BY THE USER:\n<previous_text>\n" +
                  prompttext::prefix(text::trimmed(*previousText), kPreviousTextLimit) +
                  "\n</previous_text>\n";
    prompt += "SPOKEN REQUEST:\n<request>\n";
    prompt += text::trimmed(request);
    prompt += "\n</request>";
    return prompt;
}

WakeCommandPrompt::ParsedOutput WakeCommandPrompt::parseWakeCommandOutput(std::string_view answer) {
    const std::string normalized = ModelOutput::normalizeCommandOutput(answer);
    if (normalized.empty()) return {normalized, false};
    size_t breakAt = std::string::npos;
    size_t breakLength = 0;
    for (size_t pos = 0; pos < normalized.size();) {
        const size_t start = pos;
        if (text::isNewline(text::decodeUtf8(normalized, pos))) {
            breakAt = start;
            breakLength = pos - start;
            break;
        }
    }
    if (breakAt == std::string::npos) {
        // The action line alone carries no text; the keyword itself is never content to insert.
        const std::string keyword = text::uppercased(normalized);
        if (keyword == "REPLACE_PREVIOUS") return {"", true};
        if (keyword == "INSERT") return {"", false};
        return {normalized, false};
    }
    const std::string head = text::uppercased(text::trimmed(std::string_view(normalized).substr(0, breakAt)));
    const std::string rest(text::trimmed(std::string_view(normalized).substr(breakAt + breakLength)));
    if (head == "REPLACE_PREVIOUS") return {rest, true};
    if (head == "INSERT") return {rest, false};
    return {normalized, false};
}

} // namespace talvora
