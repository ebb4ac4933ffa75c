// The JSON helpers every stored format goes through: parsing (never an exception), the compact encoder,
// the typed-value mapping of the settings file, base64 and the stored-list number and date readers.
// Round trips are stable: what was encoded once reads back to the same encoding.

#include "fuzz/FuzzSupport.h"

#include "foundation/Json.h"
#include "postprocessing/StoredJson.h"

#include <cmath>

using namespace talvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string text = fuzz::bytesOf(data, size);

    const auto parsed = json::parse(text);
    const auto ordered = json::parseOrdered(text);
    fuzz::check(parsed.has_value() == ordered.has_value(), "parse and parseOrdered disagree");
    if (ordered) {
        const std::string compact = json::encodeCompact(*ordered);
        const auto again = json::parseOrdered(compact);
        fuzz::check(again.has_value(), "the compact encoding of a parsed document does not parse");
        fuzz::check(json::encodeCompact(*again) == compact, "the compact encoding is not stable");
        (void)stored::encodeData(*ordered);
    }
    if (parsed) {
        if (auto value = json::toValue(*parsed)) {
            const Json encoded = json::fromValue(*value);
            auto back = json::toValue(encoded);
            fuzz::check(back.has_value(), "a value's encoding does not read back");
            fuzz::check(json::fromValue(*back) == encoded, "the typed-value encoding is not stable");
        }
        if (auto date = stored::decodeDate(*parsed)) {
            fuzz::check(std::isfinite(date->secondsSince1970), "a stored date reads as a non-finite time");
        }
        (void)stored::decodeInt64(*parsed);
        if (parsed->is_object()) {
            (void)json::stringField(*parsed, "name");
            (void)json::boolField(*parsed, "enabled");
        }
    }

    if (auto decoded = json::base64Decode(text)) {
        const std::string encoded = json::base64Encode(*decoded);
        auto again = json::base64Decode(encoded);
        fuzz::check(again && *again == *decoded, "base64 does not read back what it wrote");
    }
    const Data bytes(data, data + size);
    auto back = json::base64Decode(json::base64Encode(bytes));
    fuzz::check(back && *back == bytes, "base64 loses bytes");
    return 0;
}
