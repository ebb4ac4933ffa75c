#include "platform/linux/LibsecretSecretStore.h"

#include "foundation/Log.h"

#include <libsecret/secret.h>

#include <memory>

namespace talvora {

namespace {

const Logger kLog("SecretStore");

// Matched by attributes only, so items written by any version of the application are found.
const SecretSchema* genericSchema() {
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

Attributes attributesFor(const std::string& service, const std::string& account) {
    return Attributes(secret_attributes_build(genericSchema(), "service", service.c_str(), "account",
                                              account.c_str(), nullptr));
}

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Service = std::unique_ptr<SecretService, ObjectDeleter>;

// The error is logged with its message only: it never holds a secret.
void logFailure(const char* what, GError* error) {
    if (!error) return;
    kLog.error("%s: %s", what, error->message);
    g_error_free(error);
}

// The Secret Service of the session, or nothing when none answers.
Service connectSecretService(const char* purpose) {
    GError* error = nullptr;
    Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service)
        logFailure(purpose, error);
    else if (error)
        g_error_free(error);
    return service;
}

} // namespace

std::optional<std::string> LibsecretSecretStore::load(const std::string& service,
                                                      const std::string& account) {
    Service secretService = connectSecretService("cannot reach the secret service to read");
    if (!secretService) return std::nullopt;
    auto attributes = attributesFor(service, account);
    GError* error = nullptr;
    // Without SECRET_SEARCH_UNLOCK: an item of a locked keyring counts as absent, and no prompt shows.
    GList* items = secret_service_search_sync(secretService.get(), genericSchema(), attributes.get(),
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    if (error) {
        logFailure("cannot search the secret service", error);
        g_list_free_full(items, g_object_unref);
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (GList* entry = items; entry && !found; entry = entry->next) {
        SecretValue* value = secret_item_get_secret(SECRET_ITEM(entry->data));
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (bytes && g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
            found = std::string(bytes, length);
        }
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

bool LibsecretSecretStore::save(const std::string& service, const std::string& account,
                                const std::string& secret) {
    Service secretService = connectSecretService("cannot reach the secret service to store");
    if (!secretService) return false;
    auto attributes = attributesFor(service, account);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    // Replaces the secret of an item with the same attributes, or adds one to the default keyring.
    gboolean stored =
        secret_service_store_sync(secretService.get(), genericSchema(), attributes.get(),
                                  SECRET_COLLECTION_DEFAULT, service.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (!stored) {
        logFailure("cannot store in the secret service", error);
        return false;
    }
    if (error) g_error_free(error);
    return true;
}

void LibsecretSecretStore::remove(const std::string& service, const std::string& account) {
    Service secretService = connectSecretService("cannot reach the secret service to remove");
    if (!secretService) return;
    auto attributes = attributesFor(service, account);
    GError* error = nullptr;
    secret_service_clear_sync(secretService.get(), genericSchema(), attributes.get(), nullptr, &error);
    // Nothing to remove is no failure.
    if (error) logFailure("cannot remove from the secret service", error);
}

} // namespace talvora
