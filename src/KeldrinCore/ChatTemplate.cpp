#include "KeldrinCore/ChatTemplate.h"

#include "foundation/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <unordered_map>

namespace talvora::keldrin {

namespace {

// Deeper expressions or blocks than this are refused: real chat templates nest a handful of levels, and
// the parser and the renderer recurse.
constexpr int kMaxTemplateNesting = 64;

// ---------------------------------------------------------------------------------------------------
// Values

struct Value;
using ValueList = std::vector<Value>;
using ValueDict = std::vector<std::pair<std::string, Value>>; // keys in insertion order

struct RenderFailure {
    std::string message;
};

[[noreturn]] void failRender(const std::string& message) { throw RenderFailure{message}; }

// Lists and dictionaries nested deeper than this are refused (printing and comparing them recurse).
constexpr int kMaxValueDepth = 64;

// Byte ranges of a text that came from the messages rather than from the template.
using Spans = std::vector<RenderedText::Range>;

struct Value {
    enum class Kind { undefined, none, boolean, integer, number, string, list, dict, nspace };
    Kind kind = Kind::undefined;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string string;
    Spans spans;   // strings only
    int depth = 0; // lists and dictionaries: how deep they nest
    std::shared_ptr<ValueList> list;
    std::shared_ptr<ValueDict> dict; // dictionaries and namespaces

    static Value none() { return make(Kind::none); }
    static Value of(bool b) {
        Value v = make(Kind::boolean);
        v.boolean = b;
        return v;
    }
    static Value of(std::int64_t i) {
        Value v = make(Kind::integer);
        v.integer = i;
        return v;
    }
    static Value ofNumber(double d) {
        Value v = make(Kind::number);
        v.number = d;
        return v;
    }
    static Value of(std::string s) {
        Value v = make(Kind::string);
        v.string = std::move(s);
        return v;
    }
    static Value of(ValueList items) {
        Value v = make(Kind::list);
        for (const auto& item : items) v.depth = std::max(v.depth, item.depth);
        v.list = std::make_shared<ValueList>(std::move(items));
        v.nest();
        return v;
    }
    // A namespace is a mutable object that may even hold itself: it is never looked into as a whole.
    static Value of(ValueDict entries, Kind kind = Kind::dict) {
        Value v = make(kind);
        if (kind == Kind::dict) {
            for (const auto& entry : entries) v.depth = std::max(v.depth, entry.second.depth);
        }
        v.dict = std::make_shared<ValueDict>(std::move(entries));
        v.nest();
        return v;
    }
    void nest() {
        if (++depth > kMaxValueDepth) failRender("lists or dictionaries are nested too deeply");
    }
    static Value make(Kind kind) {
        Value v;
        v.kind = kind;
        return v;
    }

    bool isNumeric() const { return kind == Kind::integer || kind == Kind::number || kind == Kind::boolean; }
    double asDouble() const {
        if (kind == Kind::number) return number;
        if (kind == Kind::integer) return static_cast<double>(integer);
        return boolean ? 1.0 : 0.0;
    }
    const Value* find(const std::string& key) const {
        if (!dict) return nullptr;
        for (const auto& [k, v] : *dict) {
            if (k == key) return &v;
        }
        return nullptr;
    }
};

bool hasMessageText(const Value& v) {
    switch (v.kind) {
    case Value::Kind::string: return !v.spans.empty();
    case Value::Kind::list:
        return std::any_of(v.list->begin(), v.list->end(),
                           [](const Value& item) { return hasMessageText(item); });
    case Value::Kind::dict:
        return std::any_of(v.dict->begin(), v.dict->end(),
                           [](const auto& entry) { return hasMessageText(entry.second); });
    default: return false;
    }
}

// A text made from `source` by a change we do not follow character by character: all of it counts as
// message text when any of the source did.
Value derivedText(std::string text, const Value& source) {
    Value out = Value::of(std::move(text));
    if (hasMessageText(source) && !out.string.empty()) out.spans.push_back({0, out.string.size()});
    return out;
}

void appendText(Value& target, const Value& piece) {
    size_t offset = target.string.size();
    target.string += piece.string;
    for (const auto& span : piece.spans) target.spans.push_back({span.begin + offset, span.end + offset});
}

const char* kindName(const Value& v) {
    switch (v.kind) {
    case Value::Kind::undefined: return "undefined";
    case Value::Kind::none: return "none";
    case Value::Kind::boolean: return "boolean";
    case Value::Kind::integer: return "integer";
    case Value::Kind::number: return "number";
    case Value::Kind::string: return "string";
    case Value::Kind::list: return "list";
    case Value::Kind::dict: return "dictionary";
    case Value::Kind::nspace: return "namespace";
    }
    return "value";
}

std::u32string codePoints(std::string_view s) {
    std::u32string out;
    for (size_t pos = 0; pos < s.size();) out.push_back(text::decodeUtf8(s, pos));
    return out;
}

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    // The shortest digits that read back as the same number, laid out as the usual decimal form: plain
    // for exponents from -4 to 15, scientific beyond.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    if (ec != std::errc()) return "0.0";
    std::string sci(buffer, end);
    size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    int exponent = std::stoi(sci.substr(e + 1));
    bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
            out = digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                  digits.substr(static_cast<size_t>(exponent) + 1);
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return negative ? "-" + out : out;
}

std::string repr(const Value& v);

std::string str(const Value& v) {
    switch (v.kind) {
    case Value::Kind::undefined: return "";
    case Value::Kind::none: return "None";
    case Value::Kind::boolean: return v.boolean ? "True" : "False";
    case Value::Kind::integer: return std::to_string(v.integer);
    case Value::Kind::number: return formatDouble(v.number);
    case Value::Kind::string: return v.string;
    case Value::Kind::list: {
        std::string out = "[";
        for (size_t i = 0; i < v.list->size(); ++i) out += (i ? ", " : "") + repr((*v.list)[i]);
        return out + "]";
    }
    case Value::Kind::dict: {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, item] : *v.dict) {
            out += (first ? "" : ", ") + repr(Value::of(key)) + ": " + repr(item);
            first = false;
        }
        return out + "}";
    }
    case Value::Kind::nspace: return "<Namespace>";
    }
    return "";
}

std::string repr(const Value& v) {
    if (v.kind != Value::Kind::string) return str(v);
    const std::string& s = v.string;
    char quote = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
    std::string out(1, quote);
    for (char c : s) {
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + quote;
}

// The value as text, keeping track of the message text in it.
Value textOf(const Value& v) {
    if (v.kind == Value::Kind::string) return v;
    return derivedText(str(v), v);
}

bool truthy(const Value& v) {
    switch (v.kind) {
    case Value::Kind::undefined:
    case Value::Kind::none: return false;
    case Value::Kind::boolean: return v.boolean;
    case Value::Kind::integer: return v.integer != 0;
    case Value::Kind::number: return v.number != 0;
    case Value::Kind::string: return !v.string.empty();
    case Value::Kind::list: return !v.list->empty();
    case Value::Kind::dict: return !v.dict->empty();
    case Value::Kind::nspace: return true;
    }
    return false;
}

bool equal(const Value& a, const Value& b) {
    if (a.isNumeric() && b.isNumeric()) {
        if (a.kind != Value::Kind::number && b.kind != Value::Kind::number) {
            auto ia = a.kind == Value::Kind::integer ? a.integer : (a.boolean ? 1 : 0);
            auto ib = b.kind == Value::Kind::integer ? b.integer : (b.boolean ? 1 : 0);
            return ia == ib;
        }
        return a.asDouble() == b.asDouble();
    }
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Value::Kind::undefined:
    case Value::Kind::none: return true;
    case Value::Kind::string: return a.string == b.string;
    case Value::Kind::list:
        return a.list->size() == b.list->size() &&
               std::equal(a.list->begin(), a.list->end(), b.list->begin(), equal);
    case Value::Kind::nspace: return a.dict == b.dict;
    case Value::Kind::dict: {
        if (a.dict->size() != b.dict->size()) return false;
        for (const auto& [key, item] : *a.dict) {
            const Value* other = b.find(key);
            if (!other || !equal(item, *other)) return false;
        }
        return true;
    }
    default: return false;
    }
}

// JSON text as the templates' tojson writes it: ", " and ": " between items without indentation,
// one item per line with it; non-ASCII characters kept.
void appendJsonString(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void appendJson(std::string& out, const Value& v, int indent, int depth) {
    auto newline = [&](int level) {
        if (indent < 0) return;
        out += '\n';
        out.append(static_cast<size_t>(indent * level), ' ');
    };
    const char* separator = indent < 0 ? ", " : ",";
    switch (v.kind) {
    case Value::Kind::undefined:
    case Value::Kind::none: out += "null"; return;
    case Value::Kind::boolean: out += v.boolean ? "true" : "false"; return;
    case Value::Kind::integer: out += std::to_string(v.integer); return;
    case Value::Kind::number:
        if (!std::isfinite(v.number)) failRender("tojson of a number that is not finite");
        out += formatDouble(v.number);
        return;
    case Value::Kind::string: appendJsonString(out, v.string); return;
    case Value::Kind::list:
        if (v.list->empty()) {
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < v.list->size(); ++i) {
            if (i) out += separator;
            newline(depth + 1);
            appendJson(out, (*v.list)[i], indent, depth + 1);
        }
        newline(depth);
        out += ']';
        return;
    case Value::Kind::nspace: failRender("tojson of a namespace");
    case Value::Kind::dict: {
        if (v.dict->empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, item] : *v.dict) {
            if (!first) out += separator;
            first = false;
            newline(depth + 1);
            appendJsonString(out, key);
            out += ": ";
            appendJson(out, item, indent, depth + 1);
        }
        newline(depth);
        out += '}';
        return;
    }
    }
}

// ---------------------------------------------------------------------------------------------------
// Tokens of the template text

struct Token {
    enum class Kind { name, string, integer, number, op, end };
    Kind kind = Kind::end;
    std::string text;
    std::int64_t integer = 0;
    double number = 0;
    int line = 1;
};

struct Segment {
    enum class Kind { text, output, statement };
    Kind kind = Kind::text;
    std::string text;
    std::vector<Token> tokens; // ends with an end token
    int line = 1;
};

struct ParseFailure {
    Error error;
};

[[noreturn]] void failParse(int line, const std::string& detail) {
    throw ParseFailure{ChatTemplateError::invalid(detail + " (line " + std::to_string(line) + ")")};
}
[[noreturn]] void failUnsupported(int line, const std::string& detail) {
    throw ParseFailure{ChatTemplateError::unsupported(detail + " (line " + std::to_string(line) + ")")};
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Lexer {
public:
    explicit Lexer(const std::string& source) : s_(source) {}

    std::vector<Segment> run() {
        std::vector<Segment> segments;
        bool stripLeading = false; // the previous tag ended with "-"
        bool trimNewline = false;  // the previous tag was a block or comment tag
        while (pos_ < s_.size()) {
            size_t open = findOpening(pos_);
            std::string chunk = s_.substr(pos_, open - pos_);
            countLines(pos_, open);
            if (stripLeading) {
                size_t first = 0;
                while (first < chunk.size() && isBlank(chunk[first])) ++first;
                chunk.erase(0, first);
            } else if (trimNewline) {
                if (chunk.rfind("\r\n", 0) == 0)
                    chunk.erase(0, 2);
                else if (!chunk.empty() && chunk[0] == '\n')
                    chunk.erase(0, 1);
            }
            stripLeading = trimNewline = false;
            if (open >= s_.size()) {
                if (!chunk.empty()) segments.push_back({Segment::Kind::text, std::move(chunk), {}, line_});
                break;
            }
            char kind = s_[open + 1];
            size_t inner = open + 2;
            char modifier = inner < s_.size() ? s_[inner] : '\0';
            if (modifier == '-') {
                while (!chunk.empty() && isBlank(chunk.back())) chunk.pop_back();
                ++inner;
            } else if (modifier == '+') {
                ++inner;
            } else if (kind != '{') {
                // A block tag with only spaces before it on its line takes them with it.
                size_t indent = 0;
                while (indent < open && isSpaceOrTab(s_[open - indent - 1])) ++indent;
                if (indent == open || s_[open - indent - 1] == '\n')
                    chunk.erase(chunk.size() - std::min(indent, chunk.size()));
            }
            if (!chunk.empty()) segments.push_back({Segment::Kind::text, std::move(chunk), {}, line_});
            int tagLine = line_;
            pos_ = inner;
            if (kind == '#') {
                size_t close = s_.find("#}", pos_);
                if (close == std::string::npos) failParse(tagLine, "a comment is not closed");
                stripLeading = close > pos_ && s_[close - 1] == '-';
                trimNewline = !stripLeading;
                countLines(pos_, close + 2);
                pos_ = close + 2;
                continue;
            }
            Segment segment;
            segment.kind = kind == '{' ? Segment::Kind::output : Segment::Kind::statement;
            segment.line = tagLine;
            const char* closing = kind == '{' ? "}}" : "%}";
            segment.tokens = tokens(closing, stripLeading);
            trimNewline = kind == '%' && !stripLeading;
            segments.push_back(std::move(segment));
        }
        return segments;
    }

private:
    size_t findOpening(size_t from) const {
        for (size_t i = from; i + 1 < s_.size(); ++i) {
            if (s_[i] == '{' && (s_[i + 1] == '{' || s_[i + 1] == '%' || s_[i + 1] == '#')) return i;
        }
        return s_.size();
    }
    void countLines(size_t from, size_t to) {
        for (size_t i = from; i < to && i < s_.size(); ++i) {
            if (s_[i] == '\n') ++line_;
        }
    }

    // The tokens up to the closing "}}" or "%}" (which is consumed).
    std::vector<Token> tokens(const char* closing, bool& stripAfter) {
        std::vector<Token> out;
        int brackets = 0;
        static const char* kOperators[] = {"//", "**", "==", "!=", "<=", ">=", "+", "-", "*",
                                           "/",  "%",  "~",  "<",  ">",  "=",  "(", ")", "[",
                                           "]",  "{",  "}",  ",",  ".",  ":",  "|"};
        while (true) {
            while (pos_ < s_.size() && isBlank(s_[pos_])) {
                if (s_[pos_] == '\n') ++line_;
                ++pos_;
            }
            if (pos_ >= s_.size()) failParse(line_, std::string("a tag is not closed with ") + closing);
            // Inside brackets "}}" closes a dictionary, not the tag.
            if (brackets == 0 && (s_.compare(pos_, 2, closing) == 0 ||
                                  (s_[pos_] == '-' && s_.compare(pos_ + 1, 2, closing) == 0))) {
                stripAfter = s_[pos_] == '-';
                pos_ += stripAfter ? 3 : 2;
                out.push_back({Token::Kind::end, "", 0, 0, line_});
                return out;
            }
            char c = s_[pos_];
            Token token;
            token.line = line_;
            if (c == '\'' || c == '"') {
                token.kind = Token::Kind::string;
                token.text = stringLiteral(c);
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t start = pos_;
                while (pos_ < s_.size() &&
                       (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                    ++pos_;
                bool fraction = pos_ + 1 < s_.size() && s_[pos_] == '.' &&
                                std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]));
                if (fraction) {
                    ++pos_;
                    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
                }
                std::string digits;
                for (size_t i = start; i < pos_; ++i) {
                    if (s_[i] != '_') digits += s_[i];
                }
                if (fraction) {
                    token.kind = Token::Kind::number;
                    token.number = std::strtod(digits.c_str(), nullptr);
                } else {
                    token.kind = Token::Kind::integer;
                    auto [ptr, ec] =
                        std::from_chars(digits.data(), digits.data() + digits.size(), token.integer);
                    if (ec != std::errc()) failParse(line_, "a number is too large");
                }
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                size_t start = pos_;
                while (pos_ < s_.size() &&
                       (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
                    ++pos_;
                token.kind = Token::Kind::name;
                token.text = s_.substr(start, pos_ - start);
            } else {
                const char* found = nullptr;
                for (const char* op : kOperators) {
                    if (s_.compare(pos_, std::strlen(op), op) == 0) {
                        found = op;
                        break;
                    }
                }
                if (!found) failParse(line_, std::string("unexpected character '") + c + "'");
                token.kind = Token::Kind::op;
                token.text = found;
                pos_ += token.text.size();
                if (token.text == "(" || token.text == "[" || token.text == "{") ++brackets;
                if ((token.text == ")" || token.text == "]" || token.text == "}") && brackets > 0) --brackets;
            }
            out.push_back(std::move(token));
        }
    }

    std::string stringLiteral(char quote) {
        int startLine = line_;
        ++pos_;
        std::string out;
        while (true) {
            if (pos_ >= s_.size()) failParse(startLine, "a string is not closed");
            char c = s_[pos_++];
            if (c == quote) return out;
            if (c == '\n') ++line_;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) failParse(startLine, "a string is not closed");
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case '\n': ++line_; break; // a backslash before a line break joins the lines
            case 'x':
            case 'u':
            case 'U': {
                size_t count = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                if (pos_ + count > s_.size()) failParse(startLine, "a string has a bad escape");
                std::uint32_t code = 0;
                auto [ptr, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + count, code, 16);
                if (ec != std::errc() || ptr != s_.data() + pos_ + count || code > 0x10FFFF ||
                    (code >= 0xD800 && code <= 0xDFFF))
                    failParse(startLine, "a string has a bad escape");
                pos_ += count;
                text::appendUtf8(out, static_cast<char32_t>(code));
                break;
            }
            default:
                // Unknown escapes stay as written.
                out += '\\';
                out += e;
            }
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
    int line_ = 1;
};

// ---------------------------------------------------------------------------------------------------
// Expressions

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind {
        literal,
        name,
        list,
        dict,
        attribute,  // children[0].name
        subscript,  // children[0][children[1]]
        slice,      // children[0][children[1]:children[2]:children[3]] (null where left out)
        call,       // name(args) or children[0].name(args): function or method
        filter,     // children[0] | name(args)
        test,       // children[0] is [not] name(args)
        unary,      // op children[0]
        binary,     // children[0] op children[1]
        conditional // children[1] if children[0] else children[2]
    };
    Kind kind = Kind::literal;
    Value literal;
    std::string name; // the name, attribute, function, method, filter, test or operator
    std::vector<ExprPtr> children;
    std::vector<ExprPtr> args;
    std::vector<std::pair<std::string, ExprPtr>> keywords;
    bool negated = false;
    int line = 1;
};

const std::set<std::string>& knownFilters() {
    static const std::set<std::string> names{"trim",    "length", "count",  "tojson", "join",      "items",
                                             "list",    "string", "lower",  "upper",  "first",     "last",
                                             "default", "d",      "reject", "select", "capitalize"};
    return names;
}
const std::set<std::string>& knownTests() {
    static const std::set<std::string> names{"defined", "undefined", "none",     "boolean", "true",
                                             "false",   "integer",   "float",    "number",  "string",
                                             "mapping", "iterable",  "sequence", "equalto", "eq",
                                             "ne",      "in",        "odd",      "even"};
    return names;
}
const std::set<std::string>& knownFunctions() {
    // strftime_now is only named: templates ask whether it is defined (it is not) and date the
    // conversation with their own default instead.
    static const std::set<std::string> names{"raise_exception", "namespace", "range", "strftime_now"};
    return names;
}
const std::set<std::string>& knownMethods() {
    static const std::set<std::string> names{"startswith", "endswith", "strip", "lstrip", "rstrip", "lower",
                                             "upper",      "split",    "items", "keys",   "values", "get"};
    return names;
}

class ExpressionParser {
public:
    ExpressionParser(const std::vector<Token>& tokens, size_t start = 0) : t_(tokens), i_(start) {}

    ExprPtr expression() {
        Depth guard(*this);
        ExprPtr value = orExpression();
        if (isName("if")) {
            int line = next().line;
            auto node = make(Expr::Kind::conditional, line);
            node->children.push_back(orExpression());
            node->children.push_back(std::move(value));
            if (isName("else")) {
                next();
                node->children.push_back(expression());
            } else {
                node->children.push_back(nullptr);
            }
            return node;
        }
        return value;
    }
    // An expression without the conditional form (the iterable of a for loop).
    ExprPtr plainExpression() {
        Depth guard(*this);
        return orExpression();
    }

    const Token& peek() const { return t_[i_]; }
    const Token& next() {
        const Token& token = t_[i_];
        if (token.kind != Token::Kind::end) ++i_;
        return token;
    }
    bool isName(const char* name) const { return peek().kind == Token::Kind::name && peek().text == name; }
    bool isOp(const char* op) const { return peek().kind == Token::Kind::op && peek().text == op; }
    void expectOp(const char* op) {
        if (!isOp(op)) failParse(peek().line, std::string("expected '") + op + "'" + found());
        next();
    }
    std::string expectName() {
        if (peek().kind != Token::Kind::name) failParse(peek().line, "expected a name" + found());
        return next().text;
    }
    bool atEnd() const { return peek().kind == Token::Kind::end; }
    std::string found() const {
        if (atEnd()) return " at the end of the tag";
        return " before '" + peek().text + "'";
    }

private:
    struct Depth {
        explicit Depth(ExpressionParser& p) : parser(p) {
            if (++parser.depth_ > kMaxTemplateNesting)
                failParse(parser.peek().line, "the expression is nested too deeply");
        }
        ~Depth() { --parser.depth_; }
        ExpressionParser& parser;
    };

    static ExprPtr make(Expr::Kind kind, int line) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = line;
        return e;
    }
    static ExprPtr binary(std::string op, ExprPtr left, ExprPtr right, int line) {
        auto e = make(Expr::Kind::binary, line);
        e->name = std::move(op);
        e->children.push_back(std::move(left));
        e->children.push_back(std::move(right));
        return e;
    }

    ExprPtr orExpression() {
        ExprPtr left = andExpression();
        while (isName("or")) {
            int line = next().line;
            left = binary("or", std::move(left), andExpression(), line);
        }
        return left;
    }
    ExprPtr andExpression() {
        ExprPtr left = notExpression();
        while (isName("and")) {
            int line = next().line;
            left = binary("and", std::move(left), notExpression(), line);
        }
        return left;
    }
    ExprPtr notExpression() {
        if (isName("not")) {
            Depth guard(*this);
            int line = next().line;
            auto e = make(Expr::Kind::unary, line);
            e->name = "not";
            e->children.push_back(notExpression());
            return e;
        }
        return comparison();
    }
    ExprPtr comparison() {
        ExprPtr left = sum();
        while (true) {
            int line = peek().line;
            std::string op;
            if (peek().kind == Token::Kind::op &&
                (isOp("==") || isOp("!=") || isOp("<") || isOp(">") || isOp("<=") || isOp(">="))) {
                op = next().text;
            } else if (isName("in")) {
                next();
                op = "in";
            } else if (isName("not") && i_ + 1 < t_.size() && t_[i_ + 1].kind == Token::Kind::name &&
                       t_[i_ + 1].text == "in") {
                next();
                next();
                op = "not in";
            } else {
                return left;
            }
            left = binary(op, std::move(left), sum(), line);
        }
    }
    ExprPtr sum() {
        ExprPtr left = concatenation();
        while (isOp("+") || isOp("-")) {
            const Token& op = next();
            left = binary(op.text, std::move(left), concatenation(), op.line);
        }
        return left;
    }
    ExprPtr concatenation() {
        ExprPtr left = product();
        while (isOp("~")) {
            int line = next().line;
            left = binary("~", std::move(left), product(), line);
        }
        return left;
    }
    ExprPtr product() {
        ExprPtr left = power();
        while (isOp("*") || isOp("/") || isOp("//") || isOp("%")) {
            const Token& op = next();
            left = binary(op.text, std::move(left), power(), op.line);
        }
        return left;
    }
    ExprPtr power() {
        ExprPtr left = unary();
        while (isOp("**")) {
            int line = next().line;
            left = binary("**", std::move(left), unary(), line);
        }
        return left;
    }
    ExprPtr unary() {
        if (isOp("-") || isOp("+")) {
            Depth guard(*this);
            const Token& op = next();
            auto e = make(Expr::Kind::unary, op.line);
            e->name = op.text;
            e->children.push_back(unary());
            return e;
        }
        ExprPtr value = postfix(primary());
        return filters(std::move(value));
    }

    ExprPtr filters(ExprPtr value) {
        while (true) {
            if (isOp("|")) {
                int line = next().line;
                auto e = make(Expr::Kind::filter, line);
                e->name = expectName();
                if (!knownFilters().count(e->name)) failUnsupported(line, "the filter '" + e->name + "'");
                e->children.push_back(std::move(value));
                if (isOp("(")) arguments(*e);
                value = postfix(std::move(e));
            } else if (isName("is")) {
                int line = next().line;
                auto e = make(Expr::Kind::test, line);
                if (isName("not")) {
                    next();
                    e->negated = true;
                }
                e->name = expectName();
                if (!knownTests().count(e->name)) failUnsupported(line, "the test '" + e->name + "'");
                e->children.push_back(std::move(value));
                if (isOp("(")) {
                    arguments(*e);
                } else if (peek().kind == Token::Kind::string || peek().kind == Token::Kind::integer ||
                           peek().kind == Token::Kind::number ||
                           (peek().kind == Token::Kind::name && !isName("and") && !isName("or") &&
                            !isName("else") && !isName("if") && !isName("in") && !isName("not") &&
                            !isName("is"))) {
                    e->args.push_back(postfix(primary()));
                }
                value = std::move(e);
            } else {
                return value;
            }
        }
    }

    void arguments(Expr& call) {
        expectOp("(");
        while (!isOp(")")) {
            if (peek().kind == Token::Kind::name && i_ + 1 < t_.size() &&
                t_[i_ + 1].kind == Token::Kind::op && t_[i_ + 1].text == "=") {
                std::string key = next().text;
                next();
                call.keywords.emplace_back(key, expression());
            } else {
                if (!call.keywords.empty()) failParse(peek().line, "a positional argument after a named one");
                call.args.push_back(expression());
            }
            if (!isOp(",")) break;
            next();
        }
        expectOp(")");
    }

    ExprPtr postfix(ExprPtr value) {
        while (true) {
            if (isOp(".")) {
                int line = next().line;
                std::string attribute = expectName();
                if (isOp("(")) {
                    if (!knownMethods().count(attribute))
                        failUnsupported(line, "the method '" + attribute + "'");
                    auto e = make(Expr::Kind::call, line);
                    e->name = attribute;
                    e->children.push_back(std::move(value));
                    arguments(*e);
                    value = std::move(e);
                } else {
                    auto e = make(Expr::Kind::attribute, line);
                    e->name = attribute;
                    e->children.push_back(std::move(value));
                    value = std::move(e);
                }
            } else if (isOp("[")) {
                int line = next().line;
                ExprPtr parts[3];
                int colons = 0;
                while (true) {
                    if (isOp(":")) {
                        if (++colons > 2) failParse(line, "a slice has too many parts");
                        next();
                        continue;
                    }
                    if (isOp("]")) break;
                    if (parts[colons]) failParse(peek().line, "expected ']'" + found());
                    parts[colons] = expression();
                }
                next();
                if (colons == 0) {
                    if (!parts[0]) failParse(line, "an empty subscript");
                    auto e = make(Expr::Kind::subscript, line);
                    e->children.push_back(std::move(value));
                    e->children.push_back(std::move(parts[0]));
                    value = std::move(e);
                } else {
                    auto e = make(Expr::Kind::slice, line);
                    e->children.push_back(std::move(value));
                    for (auto& part : parts) e->children.push_back(std::move(part));
                    value = std::move(e);
                }
            } else if (isOp("(")) {
                failUnsupported(peek().line, "calling this value");
            } else {
                return value;
            }
        }
    }

    ExprPtr primary() {
        const Token& token = peek();
        int line = token.line;
        switch (token.kind) {
        case Token::Kind::string: {
            std::string text = next().text;
            // Adjacent literals join, as in the template language.
            while (peek().kind == Token::Kind::string) text += next().text;
            auto e = make(Expr::Kind::literal, line);
            e->literal = Value::of(std::move(text));
            return e;
        }
        case Token::Kind::integer: {
            auto e = make(Expr::Kind::literal, line);
            e->literal = Value::of(next().integer);
            return e;
        }
        case Token::Kind::number: {
            auto e = make(Expr::Kind::literal, line);
            e->literal = Value::ofNumber(next().number);
            return e;
        }
        case Token::Kind::name: {
            std::string name = next().text;
            auto e = make(Expr::Kind::literal, line);
            if (name == "true" || name == "True") {
                e->literal = Value::of(true);
            } else if (name == "false" || name == "False") {
                e->literal = Value::of(false);
            } else if (name == "none" || name == "None") {
                e->literal = Value::none();
            } else if (isOp("(")) {
                if (!knownFunctions().count(name)) failUnsupported(line, "the function '" + name + "'");
                e->kind = Expr::Kind::call;
                e->name = name;
                arguments(*e);
            } else {
                e->kind = Expr::Kind::name;
                e->name = name;
            }
            return e;
        }
        case Token::Kind::op:
            if (token.text == "(") {
                next();
                ExprPtr inner = expression();
                if (isOp(",")) failUnsupported(line, "tuples");
                expectOp(")");
                return inner;
            }
            if (token.text == "[") {
                next();
                auto e = make(Expr::Kind::list, line);
                while (!isOp("]")) {
                    e->children.push_back(expression());
                    if (!isOp(",")) break;
                    next();
                }
                expectOp("]");
                return e;
            }
            if (token.text == "{") {
                next();
                auto e = make(Expr::Kind::dict, line);
                while (!isOp("}")) {
                    e->args.push_back(expression());
                    expectOp(":");
                    e->children.push_back(expression());
                    if (!isOp(",")) break;
                    next();
                }
                expectOp("}");
                return e;
            }
            failParse(line, "unexpected '" + token.text + "'");
        case Token::Kind::end: failParse(line, "an expression is missing");
        }
        failParse(line, "unexpected token");
    }

    const std::vector<Token>& t_;
    size_t i_;
    int depth_ = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Statements

struct ChatTemplate::Node {
    enum class Kind { text, output, ifBlock, forLoop, set };
    Kind kind = Kind::text;
    int line = 1;
    std::string text;
    ExprPtr expression; // output, set value, for iterable
    std::vector<std::pair<ExprPtr, std::vector<std::unique_ptr<Node>>>> branches; // if / elif
    std::vector<std::unique_ptr<Node>> elseBody;
    std::vector<std::unique_ptr<Node>> body; // for
    std::vector<std::string> targets;        // for: loop variables; set: name, or namespace and attribute
};

namespace {

using Node = ChatTemplate::Node;
using NodeList = std::vector<std::unique_ptr<Node>>;

class StatementParser {
public:
    explicit StatementParser(std::vector<Segment> segments) : segments_(std::move(segments)) {}

    NodeList document() {
        NodeList body;
        std::string ending = block(body, {});
        if (!ending.empty()) failParse(line_, "'" + ending + "' without its opening tag");
        return body;
    }

private:
    // Parses nodes until a statement named in `endings` (returned, its tag consumed) or the end.
    std::string block(NodeList& into, const std::set<std::string>& endings) {
        if (++depth_ > kMaxTemplateNesting) failParse(line_, "blocks are nested too deeply");
        while (index_ < segments_.size()) {
            Segment& segment = segments_[index_++];
            line_ = segment.line;
            if (segment.kind == Segment::Kind::text) {
                auto node = std::make_unique<Node>();
                node->kind = Node::Kind::text;
                node->text = std::move(segment.text);
                into.push_back(std::move(node));
                continue;
            }
            ExpressionParser parser(segment.tokens);
            if (segment.kind == Segment::Kind::output) {
                auto node = std::make_unique<Node>();
                node->kind = Node::Kind::output;
                node->line = segment.line;
                node->expression = parser.expression();
                if (!parser.atEnd()) failParse(segment.line, "expected '}}'" + parser.found());
                into.push_back(std::move(node));
                continue;
            }
            if (parser.peek().kind != Token::Kind::name) failParse(segment.line, "a tag without a statement");
            std::string keyword = parser.next().text;
            if (endings.count(keyword)) {
                current_ = &segment;
                --depth_;
                return keyword;
            }
            if (keyword == "if") {
                into.push_back(ifBlock(parser, segment.line));
            } else if (keyword == "for") {
                into.push_back(forLoop(parser, segment.line));
            } else if (keyword == "set") {
                into.push_back(setStatement(parser, segment.line));
            } else if (keyword == "elif" || keyword == "else" || keyword == "endif" || keyword == "endfor") {
                failParse(segment.line, "'" + keyword + "' without its opening tag");
            } else {
                failUnsupported(segment.line, "the statement '" + keyword + "'");
            }
        }
        if (!endings.empty()) failParse(line_, "a block is not closed (expected '" + *endings.begin() + "')");
        --depth_;
        return {};
    }

    std::unique_ptr<Node> ifBlock(ExpressionParser& parser, int line) {
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::ifBlock;
        node->line = line;
        ExprPtr condition = parser.expression();
        if (!parser.atEnd()) failParse(line, "expected '%}'" + parser.found());
        while (true) {
            NodeList body;
            std::string ending = block(body, {"elif", "else", "endif"});
            node->branches.emplace_back(std::move(condition), std::move(body));
            ExpressionParser tail(current_->tokens, 1);
            if (ending == "elif") {
                condition = tail.expression();
                if (!tail.atEnd()) failParse(current_->line, "expected '%}'" + tail.found());
                continue;
            }
            if (!tail.atEnd()) failParse(current_->line, "expected '%}'" + tail.found());
            if (ending == "else") {
                block(node->elseBody, {"endif"});
                ExpressionParser close(current_->tokens, 1);
                if (!close.atEnd()) failParse(current_->line, "expected '%}'" + close.found());
            }
            return node;
        }
    }

    std::unique_ptr<Node> forLoop(ExpressionParser& parser, int line) {
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::forLoop;
        node->line = line;
        node->targets.push_back(parser.expectName());
        while (parser.isOp(",")) {
            parser.next();
            node->targets.push_back(parser.expectName());
        }
        if (!parser.isName("in")) failParse(line, "expected 'in'" + parser.found());
        parser.next();
        node->expression = parser.plainExpression();
        if (parser.isName("if")) failUnsupported(line, "a condition on a for loop");
        if (parser.isName("recursive")) failUnsupported(line, "recursive loops");
        if (!parser.atEnd()) failParse(line, "expected '%}'" + parser.found());
        std::string ending = block(node->body, {"endfor", "else"});
        if (ending == "else") failUnsupported(current_->line, "'else' in a for loop");
        ExpressionParser close(current_->tokens, 1);
        if (!close.atEnd()) failParse(current_->line, "expected '%}'" + close.found());
        return node;
    }

    std::unique_ptr<Node> setStatement(ExpressionParser& parser, int line) {
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::set;
        node->line = line;
        node->targets.push_back(parser.expectName());
        if (parser.isOp(".")) {
            parser.next();
            node->targets.push_back(parser.expectName());
        }
        if (parser.isOp(",")) failUnsupported(line, "setting several names at once");
        if (parser.atEnd()) failUnsupported(line, "block assignments");
        parser.expectOp("=");
        node->expression = parser.expression();
        if (!parser.atEnd()) failParse(line, "expected '%}'" + parser.found());
        return node;
    }

    std::vector<Segment> segments_;
    size_t index_ = 0;
    int line_ = 1;
    int depth_ = 0;
    Segment* current_ = nullptr; // the tag that ended the last block
};

// ---------------------------------------------------------------------------------------------------
// Rendering

class Renderer {
public:
    Renderer(std::unordered_map<std::string, Value> globals) { scopes_.push_back(std::move(globals)); }
    ~Renderer() {
        // A namespace holding itself would outlive the rendering.
        for (const auto& space : namespaces_) space->clear();
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void run(const NodeList& nodes) {
        for (const auto& node : nodes) execute(*node);
    }
    Value& output() { return out_; }

private:
    // Text and list items made while rendering count against a budget, so a template that rebuilds a
    // long text in a loop stops instead of running for hours.
    static constexpr std::uint64_t kWorkBudget = 1ull << 30;
    static constexpr std::uint64_t kItemCost = 64;
    void charge(std::uint64_t bytes) {
        work_ += bytes;
        if (work_ > kWorkBudget) failRender("the template does too much work");
    }

    void emit(const std::string& text) {
        if (out_.string.size() + text.size() > ChatTemplate::kMaxOutputBytes)
            failRender("the output is too long");
        out_.string += text;
    }
    void emit(const Value& text) {
        if (out_.string.size() + text.string.size() > ChatTemplate::kMaxOutputBytes)
            failRender("the output is too long");
        charge(text.string.size());
        appendText(out_, text);
    }

    void execute(const Node& node) {
        switch (node.kind) {
        case Node::Kind::text: emit(node.text); return;
        case Node::Kind::output: emit(textOf(evaluate(*node.expression))); return;
        case Node::Kind::ifBlock:
            for (const auto& [condition, body] : node.branches) {
                if (truthy(evaluate(*condition))) {
                    run(body);
                    return;
                }
            }
            run(node.elseBody);
            return;
        case Node::Kind::set: {
            Value value = evaluate(*node.expression);
            if (node.targets.size() == 1) {
                scopes_.back()[node.targets[0]] = std::move(value);
                return;
            }
            Value target = lookup(node.targets[0]);
            if (target.kind != Value::Kind::nspace)
                failRender("'" + node.targets[0] + "' is not a namespace (line " + std::to_string(node.line) +
                           ")");
            for (auto& [key, item] : *target.dict) {
                if (key == node.targets[1]) {
                    item = std::move(value);
                    return;
                }
            }
            target.dict->emplace_back(node.targets[1], std::move(value));
            return;
        }
        case Node::Kind::forLoop: loop(node); return;
        }
    }

    void loop(const Node& node) {
        Value iterable = evaluate(*node.expression);
        ValueList items;
        switch (iterable.kind) {
        case Value::Kind::undefined: return;
        case Value::Kind::list:
            charge(iterable.list->size() * kItemCost);
            items = *iterable.list;
            break;
        case Value::Kind::dict:
            for (const auto& entry : *iterable.dict) items.push_back(Value::of(entry.first));
            break;
        case Value::Kind::string:
            for (char32_t c : codePoints(iterable.string))
                items.push_back(derivedText(text::encodeUtf8({&c, 1}), iterable));
            break;
        default:
            failRender(std::string("cannot loop over a ") + kindName(iterable) + " (line " +
                       std::to_string(node.line) + ")");
        }
        const auto length = static_cast<std::int64_t>(items.size());
        for (std::int64_t i = 0; i < length; ++i) {
            if (++iterations_ > ChatTemplate::kMaxLoopIterations) failRender("the loops run too long");
            std::unordered_map<std::string, Value> scope;
            const Value& item = items[static_cast<size_t>(i)];
            if (node.targets.size() == 1) {
                scope[node.targets[0]] = item;
            } else {
                if (item.kind != Value::Kind::list || item.list->size() != node.targets.size())
                    failRender("a loop item does not unpack into " + std::to_string(node.targets.size()) +
                               " values (line " + std::to_string(node.line) + ")");
                for (size_t t = 0; t < node.targets.size(); ++t) scope[node.targets[t]] = (*item.list)[t];
            }
            ValueDict loopInfo{
                {"index", Value::of(i + 1)},
                {"index0", Value::of(i)},
                {"revindex", Value::of(length - i)},
                {"revindex0", Value::of(length - i - 1)},
                {"first", Value::of(i == 0)},
                {"last", Value::of(i == length - 1)},
                {"length", Value::of(length)},
                {"previtem", i > 0 ? items[static_cast<size_t>(i - 1)] : Value()},
                {"nextitem", i + 1 < length ? items[static_cast<size_t>(i + 1)] : Value()},
            };
            scope["loop"] = Value::of(std::move(loopInfo));
            scopes_.push_back(std::move(scope));
            run(node.body);
            scopes_.pop_back();
        }
    }

    Value lookup(const std::string& name) const {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
            if (auto it = scope->find(name); it != scope->end()) return it->second;
        }
        return Value();
    }

    static std::string where(const Expr& e) { return " (line " + std::to_string(e.line) + ")"; }

    Value evaluate(const Expr& e) {
        switch (e.kind) {
        case Expr::Kind::literal: return e.literal;
        case Expr::Kind::name: return lookup(e.name);
        case Expr::Kind::list: {
            ValueList items;
            for (const auto& child : e.children) items.push_back(evaluate(*child));
            return Value::of(std::move(items));
        }
        case Expr::Kind::dict: {
            ValueDict entries;
            for (size_t i = 0; i < e.children.size(); ++i) {
                Value key = evaluate(*e.args[i]);
                if (key.kind != Value::Kind::string)
                    failRender("a dictionary key is not a string" + where(e));
                Value value = evaluate(*e.children[i]);
                auto existing = std::find_if(entries.begin(), entries.end(),
                                             [&](const auto& entry) { return entry.first == key.string; });
                if (existing != entries.end())
                    existing->second = std::move(value);
                else
                    entries.emplace_back(key.string, std::move(value));
            }
            return Value::of(std::move(entries));
        }
        case Expr::Kind::attribute: {
            Value object = evaluate(*e.children[0]);
            if (object.kind == Value::Kind::undefined)
                failRender("'" + e.name + "' of something undefined" + where(e));
            if (object.kind == Value::Kind::dict || object.kind == Value::Kind::nspace) {
                if (const Value* found = object.find(e.name)) return *found;
            }
            return Value();
        }
        case Expr::Kind::subscript: return subscript(evaluate(*e.children[0]), evaluate(*e.children[1]), e);
        case Expr::Kind::slice: return slice(e);
        case Expr::Kind::call: return call(e);
        case Expr::Kind::filter: return filter(e);
        case Expr::Kind::test: {
            Value subject = evaluate(*e.children[0]);
            bool result = test(e.name, subject, arguments(e), e);
            return Value::of(e.negated ? !result : result);
        }
        case Expr::Kind::unary: {
            if (e.name == "not") return Value::of(!truthy(evaluate(*e.children[0])));
            Value operand = evaluate(*e.children[0]);
            if (operand.kind == Value::Kind::integer || operand.kind == Value::Kind::boolean) {
                std::int64_t value = operand.kind == Value::Kind::integer ? operand.integer : operand.boolean;
                if (e.name == "-" && value == std::numeric_limits<std::int64_t>::min())
                    failRender("a number is too large" + where(e));
                return Value::of(e.name == "-" ? -value : value);
            }
            if (operand.kind == Value::Kind::number)
                return Value::ofNumber(e.name == "-" ? -operand.number : operand.number);
            failRender(std::string("'") + e.name + "' of a " + kindName(operand) + where(e));
        }
        case Expr::Kind::binary: return binary(e);
        case Expr::Kind::conditional:
            if (truthy(evaluate(*e.children[0]))) return evaluate(*e.children[1]);
            return e.children[2] ? evaluate(*e.children[2]) : Value();
        }
        return Value();
    }

    std::vector<Value> arguments(const Expr& e) {
        std::vector<Value> values;
        for (const auto& arg : e.args) values.push_back(evaluate(*arg));
        return values;
    }
    std::optional<Value> keyword(const Expr& e, const char* name) {
        for (const auto& [key, value] : e.keywords) {
            if (key == name) return evaluate(*value);
        }
        return std::nullopt;
    }
    void allowKeywords(const Expr& e, std::initializer_list<const char*> names) {
        for (const auto& keyword : e.keywords) {
            const auto& key = keyword.first;
            if (std::none_of(names.begin(), names.end(), [&](const char* n) { return key == n; }))
                failRender("'" + e.name + "' takes no argument '" + key + "'" + where(e));
        }
    }

    static std::optional<std::int64_t> integerOf(const Value& v) {
        if (v.kind == Value::Kind::integer) return v.integer;
        if (v.kind == Value::Kind::boolean) return v.boolean ? 1 : 0;
        return std::nullopt;
    }

    Value subscript(const Value& object, const Value& key, const Expr& e) {
        switch (object.kind) {
        case Value::Kind::undefined: failRender("an item of something undefined" + where(e));
        case Value::Kind::dict:
        case Value::Kind::nspace:
            if (key.kind == Value::Kind::string) {
                if (const Value* found = object.find(key.string)) return *found;
            }
            return Value();
        case Value::Kind::list:
        case Value::Kind::string: {
            auto index = integerOf(key);
            if (!index) return Value();
            if (object.kind == Value::Kind::list) {
                auto size = static_cast<std::int64_t>(object.list->size());
                std::int64_t at = *index < 0 ? *index + size : *index;
                if (at < 0 || at >= size) return Value();
                return (*object.list)[static_cast<size_t>(at)];
            }
            std::u32string chars = codePoints(object.string);
            auto size = static_cast<std::int64_t>(chars.size());
            std::int64_t at = *index < 0 ? *index + size : *index;
            if (at < 0 || at >= size) return Value();
            return derivedText(text::encodeUtf8({&chars[static_cast<size_t>(at)], 1}), object);
        }
        default: failRender(std::string("a ") + kindName(object) + " has no items" + where(e));
        }
    }

    Value slice(const Expr& e) {
        Value object = evaluate(*e.children[0]);
        auto bound = [&](const ExprPtr& part) -> std::optional<std::int64_t> {
            if (!part) return std::nullopt;
            Value v = evaluate(*part);
            if (v.kind == Value::Kind::none) return std::nullopt;
            auto i = integerOf(v);
            if (!i) failRender("a slice bound is not an integer" + where(e));
            return i;
        };
        auto start = bound(e.children[1]);
        auto stop = bound(e.children[2]);
        auto step = bound(e.children[3]).value_or(1);
        if (step == 0) failRender("a slice step of zero" + where(e));
        auto pick = [&](std::int64_t size, auto&& take) {
            auto clamp = [&](std::optional<std::int64_t> v, std::int64_t fallback) {
                if (!v) return fallback;
                std::int64_t x = *v < 0 ? *v + size : *v;
                if (step > 0) return std::clamp<std::int64_t>(x, 0, size);
                return std::clamp<std::int64_t>(x, -1, size - 1);
            };
            std::int64_t from = clamp(start, step > 0 ? 0 : size - 1);
            std::int64_t to = clamp(stop, step > 0 ? size : -1);
            for (std::int64_t i = from; step > 0 ? i < to : i > to; i += step) take(static_cast<size_t>(i));
        };
        if (object.kind == Value::Kind::list) {
            ValueList items;
            pick(static_cast<std::int64_t>(object.list->size()),
                 [&](size_t i) { items.push_back((*object.list)[i]); });
            return Value::of(std::move(items));
        }
        if (object.kind == Value::Kind::string) {
            std::u32string chars = codePoints(object.string);
            std::u32string picked;
            pick(static_cast<std::int64_t>(chars.size()), [&](size_t i) { picked.push_back(chars[i]); });
            return derivedText(text::encodeUtf8(picked), object);
        }
        failRender(std::string("cannot slice a ") + kindName(object) + where(e));
    }

    // The text without the given characters (by default white space) at one or both ends; the message
    // text in what is left keeps its place.
    static Value stripped(const Value& source, bool left, bool right, const Value* chars) {
        const std::string& s = source.string;
        size_t begin = 0, end = s.size();
        if (!chars || chars->kind == Value::Kind::none) {
            std::string_view trimmed = text::trimmed(s);
            if (left) begin = static_cast<size_t>(trimmed.data() - s.data());
            if (right) end = static_cast<size_t>(trimmed.data() - s.data()) + trimmed.size();
            if (trimmed.empty()) begin = end = left ? s.size() : 0;
        } else {
            std::u32string set = codePoints(chars->string);
            auto inSet = [&](size_t at, size_t& next) {
                next = at;
                char32_t c = text::decodeUtf8(s, next);
                return set.find(c) != std::u32string::npos;
            };
            size_t next = 0;
            if (left) {
                while (begin < end && inSet(begin, next)) begin = next;
            }
            if (right) {
                while (end > begin) {
                    size_t start = end - 1;
                    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
                    if (!inSet(start, next)) break;
                    end = start;
                }
            }
        }
        Value out = Value::of(s.substr(begin, end - begin));
        for (const auto& span : source.spans) {
            size_t from = std::max(span.begin, begin), to = std::min(span.end, end);
            if (from < to) out.spans.push_back({from - begin, to - begin});
        }
        return out;
    }

    Value call(const Expr& e) {
        std::vector<Value> args = arguments(e);
        if (e.children.empty()) {
            if (e.name == "raise_exception") {
                failRender(args.empty() ? std::string("the template raised an error") : str(args[0]));
            }
            if (e.name == "namespace") {
                if (!args.empty()) failRender("namespace() takes named values only" + where(e));
                ValueDict entries;
                for (const auto& [key, value] : e.keywords) entries.emplace_back(key, evaluate(*value));
                Value space = Value::of(std::move(entries), Value::Kind::nspace);
                namespaces_.push_back(space.dict);
                return space;
            }
            if (e.name == "strftime_now") failRender("strftime_now is not available" + where(e));
            // range
            if (!e.keywords.empty() || args.empty() || args.size() > 3)
                failRender("range() takes 1 to 3 integers" + where(e));
            std::vector<std::int64_t> bounds;
            for (const auto& arg : args) {
                auto i = integerOf(arg);
                if (!i) failRender("range() takes integers" + where(e));
                bounds.push_back(*i);
            }
            std::int64_t start = bounds.size() > 1 ? bounds[0] : 0;
            std::int64_t stop = bounds.size() > 1 ? bounds[1] : bounds[0];
            std::int64_t step = bounds.size() > 2 ? bounds[2] : 1;
            if (step == 0) failRender("range() step of zero" + where(e));
            // A range longer than the loops may still run is refused before any of it is made.
            const bool up = step > 0;
            std::uint64_t count = 0;
            if (up ? start < stop : start > stop) {
                // Differences of two int64 values always fit in an unsigned 64-bit one.
                const std::uint64_t span =
                    up ? static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start)
                       : static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(stop);
                const std::uint64_t stride = up ? static_cast<std::uint64_t>(step)
                                                : std::uint64_t{0} - static_cast<std::uint64_t>(step);
                count = (span - 1) / stride + 1;
            }
            if (count > ChatTemplate::kMaxLoopIterations - iterations_) failRender("the loops run too long");
            ValueList items;
            items.reserve(static_cast<size_t>(count));
            // Every item lies between start and stop; the last step past stop is never taken (it could
            // overflow).
            for (std::uint64_t k = 0; k < count; ++k) {
                ++iterations_;
                items.push_back(Value::of(static_cast<std::int64_t>(static_cast<std::uint64_t>(start) +
                                                                    k * static_cast<std::uint64_t>(step))));
            }
            return Value::of(std::move(items));
        }
        Value object = evaluate(*e.children[0]);
        if (!e.keywords.empty()) failRender("'" + e.name + "' takes no named arguments" + where(e));
        auto stringArg = [&](size_t index) -> const std::string& {
            if (index >= args.size() || args[index].kind != Value::Kind::string)
                failRender("'" + e.name + "' needs a string" + where(e));
            return args[index].string;
        };
        if (object.kind == Value::Kind::string) {
            const std::string& s = object.string;
            if (e.name == "startswith" || e.name == "endswith") {
                auto matches = [&](const std::string& affix) {
                    if (affix.size() > s.size()) return false;
                    return e.name == "startswith"
                               ? s.compare(0, affix.size(), affix) == 0
                               : s.compare(s.size() - affix.size(), affix.size(), affix) == 0;
                };
                if (!args.empty() && args[0].kind == Value::Kind::list) {
                    for (const auto& affix : *args[0].list) {
                        if (affix.kind == Value::Kind::string && matches(affix.string))
                            return Value::of(true);
                    }
                    return Value::of(false);
                }
                return Value::of(matches(stringArg(0)));
            }
            const Value* chars = args.empty() ? nullptr : &args[0];
            if (chars && chars->kind != Value::Kind::string && chars->kind != Value::Kind::none)
                failRender("'" + e.name + "' needs a string" + where(e));
            if (e.name == "strip") return stripped(object, true, true, chars);
            if (e.name == "lstrip") return stripped(object, true, false, chars);
            if (e.name == "rstrip") return stripped(object, false, true, chars);
            if (e.name == "lower") return derivedText(text::lowercased(s), object);
            if (e.name == "upper") return derivedText(text::uppercased(s), object);
            if (e.name == "split") {
                ValueList parts;
                if (args.empty() || args[0].kind == Value::Kind::none) {
                    size_t pos = 0;
                    while (pos < s.size()) {
                        while (pos < s.size() && isBlank(s[pos])) ++pos;
                        size_t end = pos;
                        while (end < s.size() && !isBlank(s[end])) ++end;
                        if (end > pos) parts.push_back(derivedText(s.substr(pos, end - pos), object));
                        pos = end;
                    }
                } else {
                    const std::string& separator = stringArg(0);
                    if (separator.empty()) failRender("split() with an empty separator" + where(e));
                    size_t pos = 0;
                    while (true) {
                        size_t at = s.find(separator, pos);
                        parts.push_back(derivedText(
                            s.substr(pos, at == std::string::npos ? std::string::npos : at - pos), object));
                        if (at == std::string::npos) break;
                        pos = at + separator.size();
                    }
                }
                return Value::of(std::move(parts));
            }
        }
        if (object.kind == Value::Kind::dict) {
            if (e.name == "items" || e.name == "keys" || e.name == "values") {
                ValueList items;
                for (const auto& [key, value] : *object.dict) {
                    if (e.name == "items")
                        items.push_back(Value::of(ValueList{Value::of(key), value}));
                    else
                        items.push_back(e.name == "keys" ? Value::of(key) : value);
                }
                return Value::of(std::move(items));
            }
            if (e.name == "get") {
                const Value* found = object.find(stringArg(0));
                if (found) return *found;
                return args.size() > 1 ? args[1] : Value::none();
            }
        }
        failRender(std::string("a ") + kindName(object) + " has no method '" + e.name + "'" + where(e));
    }

    Value filter(const Expr& e) {
        Value subject = evaluate(*e.children[0]);
        std::vector<Value> args = arguments(e);
        const std::string& name = e.name;
        auto requireKind = [&](bool ok) {
            if (!ok) failRender("the filter '" + name + "' does not take a " + kindName(subject) + where(e));
        };
        if (name == "tojson") {
            allowKeywords(e, {"indent"});
            std::optional<Value> indent = keyword(e, "indent");
            if (!indent && !args.empty()) indent = args[0];
            int spaces = -1;
            if (indent && indent->kind != Value::Kind::none) {
                auto i = integerOf(*indent);
                if (!i || *i < 0 || *i > 16) failRender("tojson takes an indentation of 0 to 16" + where(e));
                spaces = static_cast<int>(*i);
            }
            std::string out;
            appendJson(out, subject, spaces, 0);
            return derivedText(std::move(out), subject);
        }
        if (name == "default" || name == "d") {
            allowKeywords(e, {"boolean"});
            bool boolean =
                args.size() > 1 ? truthy(args[1]) : truthy(keyword(e, "boolean").value_or(Value()));
            bool useDefault = subject.kind == Value::Kind::undefined || (boolean && !truthy(subject));
            return useDefault ? (args.empty() ? Value::of(std::string()) : args[0]) : subject;
        }
        if (name == "reject" || name == "select") {
            allowKeywords(e, {});
            requireKind(subject.kind == Value::Kind::list || subject.kind == Value::Kind::undefined);
            if (args.empty() || args[0].kind != Value::Kind::string || !knownTests().count(args[0].string))
                failRender("'" + name + "' needs the name of a known test" + where(e));
            ValueList kept;
            if (subject.list) {
                std::vector<Value> testArgs(args.begin() + 1, args.end());
                for (const auto& item : *subject.list) {
                    if (test(args[0].string, item, testArgs, e) == (name == "select")) kept.push_back(item);
                }
            }
            return Value::of(std::move(kept));
        }
        allowKeywords(e, {});
        if (name == "join") {
            Value separator = args.empty() ? Value::of(std::string()) : textOf(args[0]);
            ValueList items = listOf(subject, e);
            Value out = Value::of(std::string());
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) appendText(out, separator);
                appendText(out, textOf(items[i]));
                if (out.string.size() > ChatTemplate::kMaxOutputBytes) failRender("the output is too long");
                charge(out.string.size());
            }
            return out;
        }
        if (name == "trim") {
            const Value* chars = args.empty() ? nullptr : &args[0];
            return stripped(textOf(subject), true, true, chars);
        }
        if (name == "length" || name == "count") {
            switch (subject.kind) {
            case Value::Kind::string:
                return Value::of(static_cast<std::int64_t>(codePoints(subject.string).size()));
            case Value::Kind::list: return Value::of(static_cast<std::int64_t>(subject.list->size()));
            case Value::Kind::dict:
            case Value::Kind::nspace: return Value::of(static_cast<std::int64_t>(subject.dict->size()));
            case Value::Kind::undefined: return Value::of(std::int64_t{0});
            default: requireKind(false);
            }
        }
        if (name == "items") {
            if (subject.kind == Value::Kind::undefined) return Value::of(ValueList{});
            requireKind(subject.kind == Value::Kind::dict || subject.kind == Value::Kind::nspace);
            ValueList items;
            for (const auto& [key, value] : *subject.dict)
                items.push_back(Value::of(ValueList{Value::of(key), value}));
            return Value::of(std::move(items));
        }
        if (name == "list") return Value::of(listOf(subject, e));
        if (name == "string") return textOf(subject);
        if (name == "lower") return derivedText(text::lowercased(str(subject)), subject);
        if (name == "upper") return derivedText(text::uppercased(str(subject)), subject);
        if (name == "capitalize") {
            std::u32string chars = codePoints(text::lowercased(str(subject)));
            if (chars.empty()) return Value::of(std::string());
            std::string first = text::uppercased(text::encodeUtf8(chars.substr(0, 1)));
            return derivedText(first + text::encodeUtf8(chars.substr(1)), subject);
        }
        if (name == "first" || name == "last") {
            ValueList items = listOf(subject, e);
            if (items.empty()) return Value();
            return name == "first" ? items.front() : items.back();
        }
        failRender("the filter '" + name + "'" + where(e));
    }

    ValueList listOf(const Value& v, const Expr& e) {
        switch (v.kind) {
        case Value::Kind::undefined: return {};
        case Value::Kind::list: return *v.list;
        case Value::Kind::dict:
        case Value::Kind::nspace: {
            ValueList keys;
            for (const auto& entry : *v.dict) keys.push_back(Value::of(entry.first));
            return keys;
        }
        case Value::Kind::string: {
            ValueList chars;
            for (char32_t c : codePoints(v.string))
                chars.push_back(derivedText(text::encodeUtf8({&c, 1}), v));
            return chars;
        }
        default: failRender(std::string("a ") + kindName(v) + " is not a sequence" + where(e));
        }
    }

    bool contains(const Value& container, const Value& item, const Expr& e) {
        switch (container.kind) {
        case Value::Kind::string:
            if (item.kind != Value::Kind::string) failRender("'in' a string needs a string" + where(e));
            return container.string.find(item.string) != std::string::npos;
        case Value::Kind::list:
            return std::any_of(container.list->begin(), container.list->end(),
                               [&](const Value& v) { return equal(v, item); });
        case Value::Kind::dict:
        case Value::Kind::nspace: return item.kind == Value::Kind::string && container.find(item.string);
        case Value::Kind::undefined: return false;
        default: failRender(std::string("'in' a ") + kindName(container) + where(e));
        }
    }

    bool test(const std::string& name, const Value& v, const std::vector<Value>& args, const Expr& e) {
        using K = Value::Kind;
        auto argument = [&]() -> const Value& {
            if (args.empty()) failRender("the test '" + name + "' needs a value" + where(e));
            return args[0];
        };
        if (name == "defined") return v.kind != K::undefined;
        if (name == "undefined") return v.kind == K::undefined;
        if (name == "none") return v.kind == K::none;
        if (name == "boolean") return v.kind == K::boolean;
        if (name == "true") return v.kind == K::boolean && v.boolean;
        if (name == "false") return v.kind == K::boolean && !v.boolean;
        if (name == "integer") return v.kind == K::integer;
        if (name == "float") return v.kind == K::number;
        if (name == "number") return v.isNumeric();
        if (name == "string") return v.kind == K::string;
        if (name == "mapping") return v.kind == K::dict || v.kind == K::nspace;
        if (name == "iterable")
            return v.kind == K::string || v.kind == K::list || v.kind == K::dict || v.kind == K::undefined;
        if (name == "sequence") return v.kind == K::string || v.kind == K::list || v.kind == K::dict;
        if (name == "equalto" || name == "eq") return equal(v, argument());
        if (name == "ne") return !equal(v, argument());
        if (name == "in") return contains(argument(), v, e);
        if (name == "odd" || name == "even") {
            auto i = integerOf(v);
            if (!i) failRender("the test '" + name + "' needs an integer" + where(e));
            return ((*i % 2) != 0) == (name == "odd");
        }
        failRender("the test '" + name + "'" + where(e));
    }

    Value binary(const Expr& e) {
        const std::string& op = e.name;
        if (op == "and") {
            Value left = evaluate(*e.children[0]);
            return truthy(left) ? evaluate(*e.children[1]) : left;
        }
        if (op == "or") {
            Value left = evaluate(*e.children[0]);
            return truthy(left) ? left : evaluate(*e.children[1]);
        }
        Value a = evaluate(*e.children[0]);
        Value b = evaluate(*e.children[1]);
        using K = Value::Kind;
        if (op == "==") return Value::of(equal(a, b));
        if (op == "!=") return Value::of(!equal(a, b));
        if (op == "in") return Value::of(contains(b, a, e));
        if (op == "not in") return Value::of(!contains(b, a, e));
        if (op == "~") {
            Value joined = textOf(a);
            Value right = textOf(b);
            if (joined.string.size() + right.string.size() > ChatTemplate::kMaxOutputBytes)
                failRender("the output is too long");
            charge(joined.string.size() + right.string.size());
            appendText(joined, right);
            return joined;
        }
        if (op == "<" || op == ">" || op == "<=" || op == ">=") {
            int order = 0;
            if (a.isNumeric() && b.isNumeric()) {
                double x = a.asDouble(), y = b.asDouble();
                order = x < y ? -1 : (x > y ? 1 : 0);
            } else if (a.kind == K::string && b.kind == K::string) {
                order = a.string.compare(b.string);
            } else {
                failRender(std::string("cannot compare a ") + kindName(a) + " with a " + kindName(b) +
                           where(e));
            }
            if (op == "<") return Value::of(order < 0);
            if (op == ">") return Value::of(order > 0);
            if (op == "<=") return Value::of(order <= 0);
            return Value::of(order >= 0);
        }
        if (op == "+") {
            if (a.kind == K::string && b.kind == K::string) {
                if (a.string.size() + b.string.size() > ChatTemplate::kMaxOutputBytes)
                    failRender("the output is too long");
                charge(a.string.size() + b.string.size());
                Value joined = a;
                appendText(joined, b);
                return joined;
            }
            if (a.kind == K::list && b.kind == K::list) {
                charge((a.list->size() + b.list->size()) * kItemCost);
                ValueList items = *a.list;
                items.insert(items.end(), b.list->begin(), b.list->end());
                return Value::of(std::move(items));
            }
        }
        if (op == "*" && (a.kind == K::string || a.kind == K::list) && integerOf(b)) {
            std::int64_t times = std::max<std::int64_t>(0, *integerOf(b));
            size_t unit = a.kind == K::string ? a.string.size() : a.list->size();
            if (unit && static_cast<std::uint64_t>(times) > ChatTemplate::kMaxOutputBytes / unit)
                failRender("the output is too long");
            charge(static_cast<std::uint64_t>(times) * unit * (a.kind == K::list ? kItemCost : 1));
            if (a.kind == K::string) {
                Value out = Value::of(std::string());
                for (std::int64_t i = 0; i < times; ++i) appendText(out, a);
                return out;
            }
            ValueList items;
            for (std::int64_t i = 0; i < times; ++i)
                items.insert(items.end(), a.list->begin(), a.list->end());
            return Value::of(std::move(items));
        }
        if (!a.isNumeric() || !b.isNumeric())
            failRender(std::string("cannot use '") + op + "' on a " + kindName(a) + " and a " + kindName(b) +
                       where(e));
        auto ia = integerOf(a), ib = integerOf(b);
        if (ia && ib && op != "/" && op != "**") {
            std::int64_t x = *ia, y = *ib, r = 0;
            if (op == "+") {
                if (__builtin_add_overflow(x, y, &r)) failRender("a number is too large" + where(e));
            } else if (op == "-") {
                if (__builtin_sub_overflow(x, y, &r)) failRender("a number is too large" + where(e));
            } else if (op == "*") {
                if (__builtin_mul_overflow(x, y, &r)) failRender("a number is too large" + where(e));
            } else {
                if (y == 0) failRender("division by zero" + where(e));
                if (x == std::numeric_limits<std::int64_t>::min() && y == -1)
                    failRender("a number is too large" + where(e));
                std::int64_t q = x / y, m = x % y;
                if (m != 0 && ((m < 0) != (y < 0))) {
                    --q;
                    m += y;
                }
                r = op == "//" ? q : m;
            }
            return Value::of(r);
        }
        double x = a.asDouble(), y = b.asDouble();
        if (op == "+") return Value::ofNumber(x + y);
        if (op == "-") return Value::ofNumber(x - y);
        if (op == "*") return Value::ofNumber(x * y);
        if (op == "**") {
            if (ia && ib && *ib >= 0) {
                double p = std::pow(x, y);
                if (std::fabs(p) < 9.2e18) return Value::of(static_cast<std::int64_t>(p));
                failRender("a number is too large" + where(e));
            }
            return Value::ofNumber(std::pow(x, y));
        }
        if (y == 0) failRender("division by zero" + where(e));
        if (op == "/") return Value::ofNumber(x / y);
        if (op == "//") return Value::ofNumber(std::floor(x / y));
        double m = std::fmod(x, y);
        if (m != 0 && ((m < 0) != (y < 0))) m += y;
        return Value::ofNumber(m);
    }

    std::vector<std::unordered_map<std::string, Value>> scopes_;
    Value out_ = Value::of(std::string());
    std::uint64_t iterations_ = 0;
    std::vector<std::shared_ptr<ValueDict>> namespaces_;
    std::uint64_t work_ = 0;
};

std::optional<std::string> specialTokenText(const Json& config, const char* key) {
    if (!config.is_object() || !config.contains(key)) return std::nullopt;
    const Json& value = config[key];
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) return json::stringField(value, "content");
    return std::nullopt;
}

} // namespace

Result<ChatTemplate, Error> ChatTemplate::make(const std::string& source, std::string bosToken,
                                               std::string eosToken) {
    if (source.size() > kMaxSourceBytes) return fail(ChatTemplateError::invalid("the template is too long"));
    std::string text = source;
    // As the template language does by default, one line break at the very end is not part of the output.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    else if (!text.empty() && text.back() == '\n')
        text.pop_back();
    try {
        Lexer lexer(text);
        StatementParser parser(lexer.run());
        ChatTemplate result;
        result.source_ = source;
        result.bosToken_ = std::move(bosToken);
        result.eosToken_ = std::move(eosToken);
        result.body_ = std::make_shared<const NodeList>(parser.document());
        return result;
    } catch (const ParseFailure& failure) {
        return fail(failure.error);
    }
}

Result<ChatTemplate, Error> ChatTemplate::fromTokenizerConfig(const Json& config) {
    if (!config.is_object() || !config.contains("chat_template")) return fail(ChatTemplateError::missing());
    const Json& value = config["chat_template"];
    std::optional<std::string> source;
    if (value.is_string()) {
        source = value.get<std::string>();
    } else if (value.is_array()) {
        for (const auto& entry : value) {
            if (entry.is_object() &&
                json::stringField(entry, "name") == std::optional<std::string>("default"))
                source = json::stringField(entry, "template");
        }
        if (!source) return fail(ChatTemplateError::missing());
    } else {
        return fail(ChatTemplateError::invalid("chat_template is neither a text nor a list of templates"));
    }
    if (!source) return fail(ChatTemplateError::invalid("the default chat template is not a text"));
    return make(*source, specialTokenText(config, "bos_token").value_or(""),
                specialTokenText(config, "eos_token").value_or(""));
}

Result<std::string, Error> ChatTemplate::render(const std::vector<ChatMessage>& messages,
                                                bool addGenerationPrompt) const {
    auto rendered = renderMarked(messages, addGenerationPrompt);
    if (!rendered) return fail(rendered.error());
    return std::move(rendered.value().text);
}

Result<RenderedText, Error> ChatTemplate::renderMarked(const std::vector<ChatMessage>& messages,
                                                       bool addGenerationPrompt) const {
    ValueList list;
    for (const auto& message : messages) {
        Value content = Value::of(message.content);
        if (!message.content.empty()) content.spans.push_back({0, message.content.size()});
        list.push_back(
            Value::of(ValueDict{{"role", Value::of(message.role)}, {"content", std::move(content)}}));
    }
    std::unordered_map<std::string, Value> globals{
        {"messages", Value::of(std::move(list))},
        {"add_generation_prompt", Value::of(addGenerationPrompt)},
        {"bos_token", Value::of(bosToken_)},
        {"eos_token", Value::of(eosToken_)},
        {"tools", Value::none()},
    };
    try {
        Renderer renderer(std::move(globals));
        renderer.run(*body_);
        Value& out = renderer.output();
        RenderedText rendered;
        rendered.text = std::move(out.string);
        // Neighbouring pieces of message text make one range.
        for (const auto& span : out.spans) {
            if (!rendered.messageText.empty() && rendered.messageText.back().end == span.begin)
                rendered.messageText.back().end = span.end;
            else
                rendered.messageText.push_back(span);
        }
        return rendered;
    } catch (const RenderFailure& failure) {
        return fail(ChatTemplateError::renderingFailed(failure.message));
    }
}

} // namespace talvora::keldrin
