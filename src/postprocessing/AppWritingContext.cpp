#include "postprocessing/AppWritingContext.h"

#include "foundation/Regex.h"
#include "foundation/Text.h"

#include <algorithm>

namespace talvora {

namespace {

constexpr std::array<std::string_view, 3> kWorkChatWords{"slack", "msteams", "microsoft teams"};
constexpr std::array<std::string_view, 3> kCasualChatWords{"discord", "whatsapp", "telegram"};
constexpr std::array<std::string_view, 2> kEmailWords{"outlook", "gmail"};
constexpr std::array<std::string_view, 11> kCodeAndTerminalNames{
    "terminal", "iterm",  "ghostty", "warp",      "xcode",  "visual studio code",
    "vscode",   "cursor", "zed",     "alacritty", "wezterm"};
constexpr std::array<std::string_view, 2> kCodeAndTerminalBundleIDs{"co.zeit.hyper", "net.kovidgoyal.kitty"};
constexpr std::array<std::string_view, 5> kDocumentNames{"pages", "notes", "obsidian", "notion",
                                                         "microsoft word"};
constexpr std::array<std::string_view, 11> kMarkdownApps{"obsidian",  "notion", "bear",          "typora",
                                                         "ia writer", "zettlr", "logseq",        "github",
                                                         "gitlab",    "hackmd", "stack overflow"};

constexpr std::string_view kMarkdownSentence = " Markdown renders here: use markdown lists, emphasis, and "
                                               "headers when the dictation clearly calls for them.";
constexpr std::string_view kCasualSentence =
    "The speaker prefers a relaxed register: contractions are welcome and punctuation stays light.";
constexpr std::string_view kFormalSentence =
    "The speaker prefers a polished register: full sentences, professional punctuation, and spoken shorthand "
    "written out — “gonna” becomes “going to”, “wanna” becomes “want to”.";

template <size_t N>
bool containsAny(std::string_view haystack, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return haystack.find(w) != std::string_view::npos; });
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

std::string lowered(std::optional<std::string_view> value) {
    return value ? text::lowercased(*value) : std::string();
}

std::string_view baseSentence(AppWritingContext context) {
    switch (context) {
    case AppWritingContext::Email:
        return "Use readable email punctuation and paragraph breaks. Do not invent a greeting, sign-off, "
               "subject, "
               "or details. Lists only when the speaker explicitly asks for one.";
    case AppWritingContext::WorkChat:
        return "Use concise, professional chat formatting. Preserve the speaker's tone and do not make the "
               "message more formal unless asked. Keep prose as prose; a list only when explicitly "
               "requested.";
    case AppWritingContext::CasualChat:
        return "Use natural conversational punctuation and preserve the speaker's casual tone. Plain text "
               "only: "
               "never markdown syntax, bullets, or headers.";
    case AppWritingContext::Document:
        return "Use polished prose punctuation and paragraph breaks while preserving every idea and the "
               "speaker's tone. Structure is welcome here: when the speaker clearly itemizes steps or tasks, "
               "format them as a list with one item per line.";
    case AppWritingContext::CodeOrTerminal:
        return "Preserve commands, code, flags, paths, identifiers, line breaks, and technical formatting "
               "exactly when clear. Structure is welcome here: when the speaker clearly itemizes steps or "
               "tasks, format them as a list with one item per line.";
    case AppWritingContext::Neutral:
        return "Use neutral, readable punctuation and preserve the speaker's tone. Structure is welcome "
               "here: "
               "when the speaker clearly itemizes steps or tasks, format them as a list with one item per "
               "line.";
    }
    return {};
}

} // namespace

std::string_view contextLabel(AppWritingContext context) {
    switch (context) {
    case AppWritingContext::Email: return "email";
    case AppWritingContext::WorkChat: return "work chat";
    case AppWritingContext::CasualChat: return "casual chat";
    case AppWritingContext::Document: return "document";
    case AppWritingContext::CodeOrTerminal: return "code or terminal";
    case AppWritingContext::Neutral: return "general writing";
    }
    return "general writing";
}

std::string cleanupGuidance(AppWritingContext context, bool markdown, WritingFormality formality) {
    std::string guidance(baseSentence(context));
    if (markdown) guidance += kMarkdownSentence;
    if (context == AppWritingContext::CodeOrTerminal) return guidance;
    switch (formality) {
    case WritingFormality::Casual: guidance.append(" ").append(kCasualSentence); break;
    case WritingFormality::Balanced: break;
    case WritingFormality::Formal: guidance.append(" ").append(kFormalSentence); break;
    }
    return guidance;
}

std::string commandGuidance(AppWritingContext context, bool markdown, WritingFormality formality) {
    return "When the request does not specify a style, shape the result for " +
           std::string(contextLabel(context)) + ". " + cleanupGuidance(context, markdown, formality) +
           " An explicit style request always wins.";
}

namespace appwritingcontext {

AppWritingContext classify(std::optional<std::string_view> appName,
                           std::optional<std::string_view> bundleIdentifier,
                           std::optional<std::string_view> windowTitle) {
    static const Regex emailAddress = Regex::compile("[a-z0-9._%+-]+@[a-z0-9.-]+");
    const std::string name = lowered(appName);
    const std::string bundle = lowered(bundleIdentifier);
    const std::string title = lowered(windowTitle);
    const std::string nameAndBundle = name + " " + bundle;
    const std::string all = nameAndBundle + " " + title;
    // An address at a mail provider's domain (in a title, say) is not a mail application.
    const std::string scrubbed = emailAddress.replaceAll(all, " ");

    if (containsAny(all, kWorkChatWords)) return AppWritingContext::WorkChat;
    if (containsAny(all, kCasualChatWords)) return AppWritingContext::CasualChat;
    if (contains(bundle, "com.apple.mobilesms") || name == "messages") return AppWritingContext::CasualChat;
    if (contains(bundle, "com.apple.mail") || name == "mail") return AppWritingContext::Email;
    if (containsAny(scrubbed, kEmailWords)) return AppWritingContext::Email;
    if (containsAny(nameAndBundle, kCodeAndTerminalNames)) return AppWritingContext::CodeOrTerminal;
    if (std::find(kCodeAndTerminalBundleIDs.begin(), kCodeAndTerminalBundleIDs.end(), bundle) !=
        kCodeAndTerminalBundleIDs.end())
        return AppWritingContext::CodeOrTerminal;
    if (containsAny(nameAndBundle, kDocumentNames)) return AppWritingContext::Document;
    if (contains(title, "google docs")) return AppWritingContext::Document;
    return AppWritingContext::Neutral;
}

bool supportsMarkdown(std::optional<std::string_view> appName,
                      std::optional<std::string_view> bundleIdentifier,
                      std::optional<std::string_view> windowTitle) {
    const std::string all = lowered(appName) + " " + lowered(bundleIdentifier) + " " + lowered(windowTitle);
    return containsAny(all, kMarkdownApps);
}

} // namespace appwritingcontext

} // namespace talvora
