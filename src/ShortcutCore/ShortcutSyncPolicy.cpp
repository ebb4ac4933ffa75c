#include "ShortcutCore/ShortcutSyncPolicy.h"

#include "ShortcutCore/ShortcutBinding.h"

#include <optional>
#include <utility>

namespace talvora {

bool ShortcutSyncPolicy::canApplyPulledBindings(const std::map<std::string, Data>& pulled,
                                                const std::map<std::string, Data>& local) {
    constexpr ShortcutRole kRoles[] = {ShortcutRole::Hold, ShortcutRole::Toggle, ShortcutRole::Cancel,
                                       ShortcutRole::CopyAgain};
    std::optional<ShortcutBinding> bindings[4];
    for (std::size_t i = 0; i < bindingKeys.size(); ++i) {
        const std::string key = bindingKeys[i];
        std::optional<ShortcutBinding> binding;
        if (auto it = pulled.find(key); it != pulled.end()) {
            // Bytes the controller cannot read would replace a working binding by its default.
            binding = ShortcutBinding::decode(it->second);
            if (!binding) return false;
        } else if (auto localIt = local.find(key); localIt != local.end()) {
            binding = ShortcutBinding::decode(localIt->second);
        }
        if (binding) {
            *binding = binding->normalizedForStorageMigration();
            if (kRoles[i] == ShortcutRole::Cancel && binding->kind != ShortcutBindingKind::Key)
                binding = ShortcutBinding::defaultCancel();
        }
        bindings[i] = std::move(binding);
    }
    for (std::size_t a = 0; a < 4; ++a) {
        for (std::size_t b = a + 1; b < 4; ++b) {
            if (!bindings[a] || !bindings[b]) continue;
            if (bindings[a]->conflicts(*bindings[b], kRoles[a], kRoles[b])) return false;
        }
    }
    return true;
}

} // namespace talvora
