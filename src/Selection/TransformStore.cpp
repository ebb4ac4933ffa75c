#include "Selection/TransformStore.h"

#include "foundation/Text.h"

#include <unicode/uchar.h>

#include <set>

namespace talvora {

namespace {

bool isSeparator(char32_t c) {
    if (text::isWhitespaceOrNewline(c)) return true;
    const auto uc = static_cast<UChar32>(c);
    if (u_isUWhiteSpace(uc)) return true;
    return (U_GET_GC_MASK(uc) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

Transform builtIn(const char* id, const char* name, std::string instruction) {
    Transform t;
    t.id = *Uuid::parse(id);
    t.name = name;
    t.instruction = std::move(instruction);
    t.isBuiltIn = true;
    return t;
}

} // namespace

const std::vector<Transform>& TransformStore::builtIns() {
    static const std::vector<Transform> list{
        builtIn(
            "E1A7C7D2-4B1B-4F5A-9A64-6D0B4C8F1A01", "Polish",
            "Tighten the grammar and flow of the text. Remove filler words, stutters, and repeated phrasing. "
            "Keep the meaning, tone, hedges, and level of confidence exactly \u2014 \"I think we should um "
            "maybe ship it\" becomes \"I think we should maybe ship it\", keeping \"I think\" and \"maybe\". "
            "Keep roughly the original length and never add information or new sentences. When the text "
            "asks for something (\"write me an announcement...\"), keep it as that request \u2014 never "
            "produce the thing it asks for."),
        builtIn(
            "E1A7C7D2-4B1B-4F5A-9A64-6D0B4C8F1A02", "Prompt",
            "Rewrite the text as a prompt for an AI assistant, using exactly this layout: a \"Goal:\" line "
            "stating the action from the text as one short imperative sentence, then one \"- \" bullet for "
            "each condition or detail from the text that the Goal line does not already say. When nothing "
            "remains, output just the Goal line. Keep every requirement; invent nothing.\n"
            "Example: \"so um write a poem about the sea i guess it should rhyme and keep it short\" "
            "becomes:\n"
            "Goal: Write a poem about the sea.\n"
            "- It should rhyme.\n"
            "- Keep it short.\n"
            "Example: \"i think we could try deploying the update tonight you know if the smoke tests look "
            "good\" becomes:\n"
            "Goal: Deploy the update tonight.\n"
            "- Only if the smoke tests look good."),
    };
    return list;
}

std::string TransformStore::normalize(std::string_view input) {
    const std::string lower = text::precomposed(text::lowercased(input));
    std::string out;
    size_t pieceStart = std::string::npos;
    auto flush = [&](size_t end) {
        if (pieceStart == std::string::npos) return;
        if (!out.empty()) out += ' ';
        out.append(lower, pieceStart, end - pieceStart);
        pieceStart = std::string::npos;
    };
    for (size_t pos = 0; pos < lower.size();) {
        const size_t at = pos;
        if (isSeparator(text::decodeUtf8(lower, pos)))
            flush(at);
        else if (pieceStart == std::string::npos)
            pieceStart = at;
    }
    flush(lower.size());
    return out;
}

std::vector<Transform> TransformStore::resolved(const std::vector<Transform>& userTransforms) {
    std::set<std::string> userNames;
    for (const auto& t : userTransforms) userNames.insert(normalize(t.name));
    std::vector<Transform> out;
    for (const auto& t : builtIns())
        if (!userNames.contains(normalize(t.name))) out.push_back(t);
    out.insert(out.end(), userTransforms.begin(), userTransforms.end());
    return out;
}

std::optional<Transform> TransformStore::match(std::string_view command,
                                               const std::vector<Transform>& transforms) {
    const std::string spoken = normalize(command);
    if (spoken.empty()) return std::nullopt;
    for (const auto& t : transforms) {
        const std::string name = normalize(t.name);
        if (name.empty()) continue;
        if (spoken == name || spoken == name + " that" || spoken == name + " this" ||
            spoken == "apply " + name)
            return t;
    }
    return std::nullopt;
}

} // namespace talvora
