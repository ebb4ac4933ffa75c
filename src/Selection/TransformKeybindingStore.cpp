#include "Selection/TransformKeybindingStore.h"

#include "postprocessing/StoredJson.h"

namespace talvora {

TransformKeybindingStore::TransformKeybindingStore(SettingsStore& defaults, Scheduler& main,
                                                   std::string storageKey)
    : defaults_(defaults), storageKey_(std::move(storageKey)) {
    std::optional<Value> raw = defaults_.object(storageKey_);
    Bindings bindings;
    bool damaged = false;
    size_t unreadable = 0;
    if (raw) {
        const Data* data = raw->asData();
        std::optional<Json> document;
        if (data) document = readStoredJson(*data);
        if (!document || !document->is_object()) {
            damaged = true;
        } else {
            for (auto it = document->begin(); it != document->end(); ++it) {
                std::optional<Uuid> id = Uuid::parse(it.key());
                std::optional<ShortcutBinding> binding = ShortcutBinding::fromJson(it.value());
                if (!id || !binding) {
                    ++unreadable;
                    continue;
                }
                // A disabled binding is the same as none.
                if (binding->isEnabled()) bindings.insert_or_assign(*id, std::move(*binding));
            }
            damaged = unreadable > 0;
        }
    }
    if (damaged) {
        unreadableKeptAs_ = stored::keepUnreadableValueAside(defaults_, storageKey_, *raw, main.wallNow());
        stored::logUnreadableValue(log_, storageKey_, *unreadableKeptAs_, bindings.size(), unreadable);
    }
    bindings_.setSilently(std::move(bindings));
}

Connection TransformKeybindingStore::observeBindings(std::function<void(const Bindings&)> slot, bool fireNow) {
    return bindings_.observe(std::move(slot), fireNow);
}

std::optional<ShortcutBinding> TransformKeybindingStore::binding(const Uuid& transformID) const {
    auto it = bindings().find(transformID);
    if (it == bindings().end() || !it->second.isEnabled()) return std::nullopt;
    return it->second;
}

void TransformKeybindingStore::setBinding(const ShortcutBinding& binding, const Uuid& transformID) {
    if (!binding.isEnabled()) {
        clearBinding(transformID);
        return;
    }
    Bindings next = bindings();
    next.insert_or_assign(transformID, binding);
    bindings_.set(next);
    persist(next);
}

void TransformKeybindingStore::clearBinding(const Uuid& transformID) {
    if (!bindings().contains(transformID)) return;
    Bindings next = bindings();
    next.erase(transformID);
    bindings_.set(next);
    persist(next);
}

std::vector<std::pair<Uuid, ShortcutBinding>> TransformKeybindingStore::allBindings() const {
    std::vector<std::pair<Uuid, ShortcutBinding>> out;
    for (const auto& [id, binding] : bindings())
        if (binding.isEnabled()) out.emplace_back(id, binding);
    return out;
}

std::optional<Uuid> TransformKeybindingStore::idOfTransform(const ShortcutBinding& candidate,
                                                            const std::optional<Uuid>& excluding) const {
    if (!candidate.isEnabled()) return std::nullopt;
    for (const auto& [id, binding] : bindings()) {
        if (excluding && id == *excluding) continue;
        if (candidate.firesTogetherWith(binding)) return id;
    }
    return std::nullopt;
}

void TransformKeybindingStore::persist(const Bindings& bindings) {
    OrderedJson object = OrderedJson::object();
    for (const auto& [id, binding] : bindings) object[id.string()] = binding.toJson();
    defaults_.set(storageKey_, stored::encodeData(object));
}

} // namespace talvora
