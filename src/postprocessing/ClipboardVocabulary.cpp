#include "postprocessing/ClipboardVocabulary.h"

#include "foundation/Log.h"
#include "foundation/Text.h"

#include <vector>

namespace talvora {

std::optional<std::string> ClipboardVocabulary::addFromClipboard(PasteboardReader& pasteboard,
                                                                 DictionaryStore& dictionary, Date now) {
    std::optional<std::string> text = pasteboard.plainText();
    if (!text) return std::nullopt;
    return addWords(*text, dictionary, now);
}

std::optional<std::string> ClipboardVocabulary::addWords(std::string_view clipboardText,
                                                         DictionaryStore& dictionary, Date now) {
    if (text::trimmed(clipboardText).empty()) return std::nullopt;

    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= clipboardText.size(); ++i) {
        if (i < clipboardText.size() && clipboardText[i] != '\n' && clipboardText[i] != ',' &&
            clipboardText[i] != ';')
            continue;
        std::string_view piece = text::trimmed(clipboardText.substr(start, i - start));
        start = i + 1;
        if (!piece.empty()) pieces.push_back(piece);
    }
    if (pieces.size() > kMaxPieces) {
        Logger("Dictionary")
            .info("clipboard holds %zu pieces, more than a word list; nothing added", pieces.size());
        return std::nullopt;
    }

    std::string added;
    for (std::string_view piece : pieces) {
        if (text::characterCount(piece) > kMaxTermCharacters) continue;
        // Empty and already active terms fail and are passed over; a suggestion is adopted.
        if (!dictionary.addManual(piece, now)) continue;
        if (!added.empty()) added += ", ";
        added.append(piece);
    }
    if (added.empty()) return std::nullopt;
    return added;
}

} // namespace talvora
