#include "KeldrinCore/GenerationConfig.h"

#include "KeldrinCore/TokenizerError.h"

#include "foundation/Files.h"
#include "foundation/JsonReader.h"

#include <limits>

namespace talvora::keldrin {

namespace {

Error malformed(const std::string& detail) {
    return TokenizerError::malformedData("generation_config.json: " + detail);
}

// A present, non-null field that must be a number: the number, or an error naming the field.
Result<std::optional<double>, Error> numberField(const Json& document, const char* key) {
    if (!document.contains(key) || document[key].is_null()) return std::optional<double>();
    const Json& value = document[key];
    if (!value.is_number()) return fail(malformed(std::string(key) + " is not a number"));
    return std::optional<double>(value.get<double>());
}

Result<std::optional<int>, Error> idField(const Json& value, const char* key) {
    if (value.is_null()) return std::optional<int>();
    if (!value.is_number_integer()) return fail(malformed(std::string(key) + " is not an integer"));
    auto id = value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return fail(malformed(std::string(key) + " is out of range"));
    if (id < 0 || id > std::numeric_limits<int>::max())
        return fail(malformed(std::string(key) + " is out of range"));
    return std::optional<int>(static_cast<int>(id));
}

} // namespace

Result<GenerationConfig, Error> GenerationConfig::fromJson(const Json& document) {
    if (!document.is_object()) return fail(malformed("not a JSON object"));
    GenerationConfig config;
    if (document.contains("eos_token_id")) {
        const Json& eos = document["eos_token_id"];
        if (eos.is_array()) {
            for (const auto& item : eos) {
                auto id = idField(item, "eos_token_id");
                if (!id) return fail(id.error());
                if (!id.value()) return fail(malformed("eos_token_id has an empty entry"));
                config.eosTokenIds.push_back(**id);
            }
        } else {
            auto id = idField(eos, "eos_token_id");
            if (!id) return fail(id.error());
            if (id.value()) config.eosTokenIds.push_back(**id);
        }
    }
    for (auto [key, target] :
         {std::pair{"bos_token_id", &config.bosTokenId}, std::pair{"pad_token_id", &config.padTokenId}}) {
        if (!document.contains(key)) continue;
        auto id = idField(document[key], key);
        if (!id) return fail(id.error());
        *target = id.value();
    }
    if (document.contains("do_sample") && !document["do_sample"].is_null()) {
        if (!document["do_sample"].is_boolean()) return fail(malformed("do_sample is not true or false"));
        config.doSample = document["do_sample"].get<bool>();
    }
    auto temperature = numberField(document, "temperature");
    if (!temperature) return fail(temperature.error());
    if (temperature.value() && !(**temperature >= 0)) return fail(malformed("temperature is negative"));
    config.temperature = temperature.value();
    auto topP = numberField(document, "top_p");
    if (!topP) return fail(topP.error());
    if (topP.value() && !(**topP > 0 && **topP <= 1)) return fail(malformed("top_p is not in (0, 1]"));
    config.topP = topP.value();
    auto penalty = numberField(document, "repetition_penalty");
    if (!penalty) return fail(penalty.error());
    if (penalty.value() && !(**penalty > 0)) return fail(malformed("repetition_penalty is not positive"));
    config.repetitionPenalty = penalty.value();
    if (document.contains("top_k") && !document["top_k"].is_null()) {
        auto value = idField(document["top_k"], "top_k");
        if (!value) return fail(malformed("top_k is not a non-negative integer"));
        config.topK = value.value();
    }
    return config;
}

Result<GenerationConfig, Error> GenerationConfig::fromFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    auto path = folder / "generation_config.json";
    if (!std::filesystem::exists(path, ec)) return GenerationConfig{};
    // A real one holds a dozen values; one of a megabyte of tiny values would take 40 MiB once read.
    auto text = files::read(path, 1u << 20);
    if (!text) return fail(malformed(text.error()));
    auto document = json::parse(*text, {.maxMemory = 8u << 20});
    if (!document) return fail(malformed("not valid JSON"));
    return fromJson(*document);
}

} // namespace talvora::keldrin
