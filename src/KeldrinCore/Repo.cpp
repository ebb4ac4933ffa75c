#include "KeldrinCore/Repo.h"

namespace talvora::keldrin {

Json Repo::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["type"] = rawValue(type);
    return json;
}

Result<Repo, Error> Repo::fromJson(const Json& json) {
    auto failure = [](const std::string& reason) {
        return fail(Error("DecodingError", 0, "The repository reference could not be read: " + reason));
    };
    if (!json.is_object()) return failure("not an object");
    auto id = json::stringField(json, "id");
    if (!id) return failure("missing \"id\"");
    auto typeText = json::stringField(json, "type");
    if (!typeText) return failure("missing \"type\"");
    auto type = repoTypeFromRawValue(*typeText);
    if (!type) return failure("unknown kind \"" + *typeText + "\"");
    return Repo{*id, *type};
}

bool Repo::hasSafeId() const {
    if (id.empty() || id.size() > 256) return false;
    size_t segments = 0;
    size_t start = 0;
    while (start <= id.size()) {
        size_t end = id.find('/', start);
        if (end == std::string::npos) end = id.size();
        std::string_view segment(id.data() + start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        for (char c : segment) {
            bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
            if (!allowed) return false;
        }
        ++segments;
        start = end + 1;
    }
    return segments <= 2;
}

std::string Repo::description() const { return id + " (" + rawValue(type) + ")"; }

} // namespace talvora::keldrin

std::size_t std::hash<talvora::keldrin::Repo>::operator()(const talvora::keldrin::Repo& repo) const noexcept {
    std::size_t seed = std::hash<std::string>()(repo.id);
    std::size_t kind = std::hash<std::string>()(talvora::keldrin::rawValue(repo.type));
    return seed ^ (kind + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
