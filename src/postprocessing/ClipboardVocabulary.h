#pragma once

#include "foundation/Date.h"
#include "platform/PasteboardReader.h"
#include "postprocessing/DictionaryStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvora {

// "Add Clipboard Word to Dictionary": the clipboard's text, split at line feeds, commas and semicolons,
// becomes manual dictionary entries. The controller's pasteWordToVocabulary() calls this.
class ClipboardVocabulary {
public:
    // A piece longer than this is a sentence or a paragraph, not a term: it is skipped.
    static constexpr size_t kMaxTermCharacters = 100;
    // A clipboard with more pieces than this is a document, not a word list: nothing is added.
    static constexpr size_t kMaxPieces = 100;

    // The added terms (trimmed, as copied) joined with ", "; nothing when none was added.
    static std::optional<std::string> addFromClipboard(PasteboardReader& pasteboard,
                                                       DictionaryStore& dictionary, Date now);
    static std::optional<std::string> addWords(std::string_view clipboardText, DictionaryStore& dictionary,
                                               Date now);
};

} // namespace talvora
