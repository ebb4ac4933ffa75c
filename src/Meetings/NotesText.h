#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The block style of one notes paragraph. Stored in the text as a plain integer so that pasted or damaged
// values can be told apart; anything outside 0...4 reads as body.
enum class NotesBlockStyle : int { body = 0, h1 = 1, h2 = 2, bullet = 3, numbered = 4 };

// Reads a stored block value: absent or out of range is body.
NotesBlockStyle notesBlockStyle(std::optional<int64_t> stored);
bool isListStyle(NotesBlockStyle style);

// A system font: point size, weight (CSS scale: 400 regular, 600 semibold, 700 bold) and italic. A font is
// bold when its weight is 700 or more, so the semibold heading font is not bold and bold written inside a
// second-level heading survives a save.
struct NotesFont {
    double pointSize = 13;
    int weight = 400;
    bool italic = false;

    bool isBold() const { return weight >= 700; }
    NotesFont withBold(bool on) const;
    NotesFont withItalic(bool on) const;
    bool operator==(const NotesFont&) const = default;
};

enum class NotesColor { label, secondaryLabel };

struct NotesTabStop {
    double location = 0;
    bool operator==(const NotesTabStop&) const = default;
};

struct NotesParagraphStyle {
    double lineSpacing = 0;
    double paragraphSpacing = 0;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    std::vector<NotesTabStop> tabStops; // left-aligned
    bool operator==(const NotesParagraphStyle&) const = default;
};

// The attributes of one run of characters; every one may be absent, as in pasted text.
struct NotesAttributes {
    std::optional<NotesFont> font;
    std::optional<NotesColor> color;
    std::optional<int64_t> strikethrough; // 0 none, 1 single line
    std::optional<NotesParagraphStyle> paragraph;
    std::optional<int64_t> block; // a NotesBlockStyle value, as stored

    bool operator==(const NotesAttributes&) const = default;
};

// The base font of each block style.
NotesFont notesStyleFont(NotesBlockStyle style);
// The paragraph style a paragraph of the given block style gets.
NotesParagraphStyle notesParagraphStyle(NotesBlockStyle style);

struct NotesRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
    bool operator==(const NotesRange&) const = default;
};

// Styled text: UTF-16 text with attribute runs that cover it without gaps. Positions and lengths are in
// UTF-16 code units, like the text document the editor shows.
class NotesText {
public:
    struct Run {
        NotesRange range;
        NotesAttributes attributes;
    };

    NotesText() = default;
    NotesText(std::u16string text, const NotesAttributes& attributes);

    const std::u16string& string() const { return text_; }
    size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    void append(const NotesText& other);
    void append(std::u16string text, const NotesAttributes& attributes);
    // Attributes of the character at `index` (which must lie inside the text).
    const NotesAttributes& attributesAt(size_t index) const;
    // The runs overlapping `range`, clipped to it, in order; neighbouring equal runs are merged.
    std::vector<Run> runs(NotesRange range) const;
    std::vector<Run> runs() const { return runs({0, length()}); }
    // Changes the attributes of every run in `range`.
    void modify(NotesRange range, const std::function<void(NotesAttributes&)>& change);
    NotesText substring(NotesRange range) const;
    void replace(NotesRange range, const NotesText& replacement);
    void insert(size_t location, const NotesText& text) { replace({location, 0}, text); }
    void erase(NotesRange range) { replace(range, NotesText{}); }

    bool operator==(const NotesText&) const = default;

private:
    struct Span {
        size_t length;
        NotesAttributes attributes;
        bool operator==(const Span&) const = default;
    };
    void splitAt(size_t index); // makes `index` a run boundary
    void normalize();           // merges equal neighbours, drops empty spans

    std::u16string text_;
    std::vector<Span> spans_;
};

// UTF-8 <-> UTF-16 for the notes text.
std::u16string notesUtf16(std::string_view utf8);
std::string notesUtf8(std::u16string_view utf16);

} // namespace talvora
