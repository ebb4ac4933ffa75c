#include "foundation/JsonReader.h"

#include <algorithm>
#include <utility>

namespace talvora::json {

namespace {

// The heap a block of `bytes` takes: the allocator's header, rounded up to its 16-byte granule, and never
// less than its smallest chunk (the C library's allocator on 64-bit systems).
constexpr size_t heapBlock(size_t bytes) { return std::max<size_t>(32, (bytes + 8 + 15) & ~size_t{15}); }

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

    LimitedBuilder(J& root, const Limits& limits, size_t textLength)
        : builder_(root, false), limits_(limits), allowedMemory_(allowedMemory(limits, textLength)) {}

    std::optional<ReadError> refusal;

    bool null() { return begin(0) && builder_.null(); }
    bool boolean(bool value) { return begin(0) && builder_.boolean(value); }
    bool number_integer(number_integer_t value) { return begin(0) && builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return begin(0) && builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) {
        return begin(0) && builder_.number_float(value, text);
    }
    bool string(string_t& value) {
        return begin(heapBlock(sizeof(string_t)) + textHeap(value)) && builder_.string(value);
    }
    bool binary(binary_t& value) {
        return begin(heapBlock(sizeof(binary_t)) + heapBlock(value.size())) && builder_.binary(value);
    }
    bool start_object(std::size_t size) {
        if (!begin(heapBlock(sizeof(typename J::object_t)))) return false;
        ++depth_;
        return builder_.start_object(size);
    }
    // A member is a node of the object's tree holding its name and its value; a long name has a block of
    // its own.
    bool key(string_t& value) {
        member_ = true;
        return take(heapBlock(4 * sizeof(void*) + sizeof(typename J::object_t::value_type)) +
                    textHeap(value)) &&
               builder_.key(value);
    }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) {
        if (!begin(heapBlock(sizeof(typename J::array_t)))) return false;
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
    // A text's characters beyond what the text keeps inside itself take a block of their own.
    static size_t textHeap(const string_t& text) {
        static const size_t kInline = string_t().capacity();
        return text.size() > kInline ? heapBlock(text.size() + 1) : 0;
    }

    // A value begins at the current depth, taking `heap` besides its place. An array element's place is
    // in its array, which may have grown to twice what it holds and holds its old places too while it
    // grows (as it does while it is freed: the library moves its elements aside first); an object
    // member's place is in its node.
    bool begin(size_t heap) {
        const bool inObject = std::exchange(member_, false);
        if (depth_ > limits_.maxDepth)
            refusal = ReadError::TooDeep;
        else if (++values_ > limits_.maxValues)
            refusal = ReadError::TooManyValues;
        return !refusal && take(heap + (inObject ? 0 : 3 * sizeof(J)));
    }

    static size_t allowedMemory(const Limits& limits, size_t textLength) {
        size_t perText = 0, allowed = 0;
        if (__builtin_mul_overflow(limits.maxMemoryPerByte, textLength, &perText) ||
            __builtin_add_overflow(limits.maxMemory, perText, &allowed))
            return std::numeric_limits<size_t>::max();
        return allowed;
    }

    bool take(size_t bytes) {
        memory_ += bytes;
        if (memory_ > allowedMemory_) refusal = ReadError::TooManyValues;
        return !refusal;
    }

    nlohmann::detail::json_sax_dom_parser<J> builder_;
    const Limits& limits_;
    const size_t allowedMemory_;
    size_t depth_ = 0;
    size_t values_ = 0;
    size_t memory_ = 0;
    // The next value is an object member's.
    bool member_ = false;
};

template <class J> Result<J, ReadError> readWithin(std::string_view text, const Limits& limits) {
    if (text.size() > limits.maxBytes) return fail(ReadError::TooLarge);
    J document;
    LimitedBuilder<J> builder(document, limits, text.size());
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
