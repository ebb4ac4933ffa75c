#include "foundation/JsonReader.h"

namespace talvora::json {

namespace {

// Builds the document as the library's own reader does, and stops the parser (by answering false) at
// the first value beyond a limit. The parser keeps one bit per open level and the builder one pointer,
// so a refused document costs little more than the part of it read so far.
template <class J> class LimitedBuilder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    LimitedBuilder(J& root, const Limits& limits) : builder_(root, false), limits_(limits) {}

    std::optional<ReadError> refusal;

    bool null() { return begin() && builder_.null(); }
    bool boolean(bool value) { return begin() && builder_.boolean(value); }
    bool number_integer(number_integer_t value) { return begin() && builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return begin() && builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return begin() && builder_.number_float(value, text);
    }
    bool string(string_t& value) { return begin() && builder_.string(value); }
    bool binary(binary_t& value) { return begin() && builder_.binary(value); }
    bool start_object(std::size_t size) {
        if (!begin()) return false;
        ++depth_;
        return builder_.start_object(size);
    }
    bool key(string_t& value) { return builder_.key(value); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) {
        if (!begin()) return false;
        ++depth_;
        return builder_.start_array(size);
    }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        refusal = ReadError::NotJson;
        return false;
    }

private:
    // A value begins at the current depth.
    bool begin() {
        if (depth_ > limits_.maxDepth)
            refusal = ReadError::TooDeep;
        else if (++values_ > limits_.maxValues)
            refusal = ReadError::TooManyValues;
        return !refusal;
    }

    nlohmann::detail::json_sax_dom_parser<J> builder_;
    const Limits& limits_;
    size_t depth_ = 0;
    size_t values_ = 0;
};

template <class J> Result<J, ReadError> readWithin(std::string_view text, const Limits& limits) {
    if (text.size() > limits.maxBytes) return fail(ReadError::TooLarge);
    J document;
    LimitedBuilder<J> builder(document, limits);
    const bool parsed = J::sax_parse(text.begin(), text.end(), &builder);
    if (builder.refusal) return fail(*builder.refusal);
    if (!parsed) return fail(ReadError::NotJson);
    return document;
}

} // namespace

const char* describe(ReadError error) {
    switch (error) {
    case ReadError::NotJson: return "is not valid JSON";
    case ReadError::TooLarge: return "is too large";
    case ReadError::TooDeep: return "nests too deeply";
    case ReadError::TooManyValues: return "holds too many values";
    }
    return "cannot be read";
}

Result<Json, ReadError> read(std::string_view text, const Limits& limits) {
    return readWithin<Json>(text, limits);
}

Result<OrderedJson, ReadError> readOrdered(std::string_view text, const Limits& limits) {
    return readWithin<OrderedJson>(text, limits);
}

std::optional<Json> parse(std::string_view text, const Limits& limits) {
    auto document = read(text, limits);
    if (!document) return std::nullopt;
    return std::move(document).value();
}

std::optional<OrderedJson> parseOrdered(std::string_view text, const Limits& limits) {
    auto document = readOrdered(text, limits);
    if (!document) return std::nullopt;
    return std::move(document).value();
}

} // namespace talvora::json
