// Stored decoding options and the model repository's support configuration ("config.json"): whatever
// decodes encodes to a text that decodes to the same encoding again.

#include "fuzz/FuzzSupport.h"

#include "Murmant/Core/DecodingOptions.h"
#include "Murmant/Core/ModelSupportConfig.h"

using namespace talvora;
using namespace talvora::murmant;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string text = fuzz::bytesOf(data, size);

    if (auto options = DecodingOptions::decode(text)) {
        const std::string once = options->encoded();
        auto again = DecodingOptions::decode(once);
        fuzz::check(static_cast<bool>(again), "encoded decoding options do not decode: " + once);
        fuzz::check(again->encoded() == once, "the decoding options' encoding is not stable: " + once);
    }
    if (auto config = ModelSupportConfig::decode(text)) {
        const std::string once = config->toJson().dump();
        auto again = ModelSupportConfig::decode(once);
        fuzz::check(static_cast<bool>(again), "an encoded support configuration does not decode: " + once);
        fuzz::check(again->toJson().dump() == once,
                    "the support configuration's encoding is not stable: " + once);
    }
    return 0;
}
