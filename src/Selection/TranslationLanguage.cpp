#include "Selection/TranslationLanguage.h"

namespace talvora {

OrderedJson TranslationLanguage::toJson() const {
    OrderedJson object = OrderedJson::object();
    object["id"] = id;
    object["displayName"] = displayName;
    return object;
}

std::optional<TranslationLanguage> TranslationLanguage::fromJson(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    auto id = json::stringField(object, "id");
    auto displayName = json::stringField(object, "displayName");
    if (!id || !displayName) return std::nullopt;
    return TranslationLanguage{std::move(*id), std::move(*displayName)};
}

} // namespace talvora
