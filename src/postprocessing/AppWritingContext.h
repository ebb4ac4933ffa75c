#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// The kind of application that receives dictated text.
enum class AppWritingContext { Email, WorkChat, CasualChat, Document, CodeOrTerminal, Neutral };
// The user's preferred register.
enum class WritingFormality { Casual, Balanced, Formal };

inline constexpr std::array kAppWritingContexts{
    AppWritingContext::Email,    AppWritingContext::WorkChat,       AppWritingContext::CasualChat,
    AppWritingContext::Document, AppWritingContext::CodeOrTerminal, AppWritingContext::Neutral};
inline constexpr std::array kWritingFormalities{WritingFormality::Casual, WritingFormality::Balanced,
                                                WritingFormality::Formal};

// The case name, as stored in the per-context formality setting.
inline std::string_view caseName(AppWritingContext context) {
    switch (context) {
    case AppWritingContext::Email: return "email";
    case AppWritingContext::WorkChat: return "workChat";
    case AppWritingContext::CasualChat: return "casualChat";
    case AppWritingContext::Document: return "document";
    case AppWritingContext::CodeOrTerminal: return "codeOrTerminal";
    case AppWritingContext::Neutral: return "neutral";
    }
    return "neutral";
}

inline std::string_view rawValue(WritingFormality formality) {
    switch (formality) {
    case WritingFormality::Casual: return "casual";
    case WritingFormality::Balanced: return "balanced";
    case WritingFormality::Formal: return "formal";
    }
    return "balanced";
}

inline std::optional<WritingFormality> writingFormalityFromRaw(std::string_view raw) {
    for (auto f : kWritingFormalities)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

// The label that prompts and activity sentences use ("email", "work chat", ..., "general writing").
std::string_view contextLabel(AppWritingContext context);

// How dictated text should be shaped for this kind of destination, as one prompt sentence (or a few),
// with the Markdown sentence when Markdown renders there and the register sentence of the formality
// (code and terminal ignore formality).
std::string cleanupGuidance(AppWritingContext context, bool markdown, WritingFormality formality);
// The same guidance phrased for free requests, where an explicit style request wins.
std::string commandGuidance(AppWritingContext context, bool markdown, WritingFormality formality);

namespace appwritingcontext {

// The kind of the destination application, from its name, bundle identifier and focused window title
// (an absent value counts as empty).
AppWritingContext classify(std::optional<std::string_view> appName,
                           std::optional<std::string_view> bundleIdentifier,
                           std::optional<std::string_view> windowTitle);
// True when the destination renders Markdown.
bool supportsMarkdown(std::optional<std::string_view> appName,
                      std::optional<std::string_view> bundleIdentifier,
                      std::optional<std::string_view> windowTitle);

} // namespace appwritingcontext

} // namespace talvora
