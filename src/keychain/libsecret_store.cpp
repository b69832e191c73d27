/*
 * Implements the SecretStore calls on libsecret's synchronous API. Each of read, write and remove
 * gets the Secret Service through connect and passes the store's one cancellable, so give_up
 * interrupts whatever bus call is running. Items are looked up by a two-attribute table built per
 * call. GLib errors, objects, tables and lists come back as raw pointers and are wrapped at once
 * in unique_ptrs whose deleters call the matching free function, so every early return releases
 * them.
 */
#include "src/keychain/libsecret_store.h"

#include <memory>

#include <libsecret/secret.h>

namespace mirel_desktop_lib::keychain {

namespace {

// The schema name is never matched, only the two attributes.
const SecretSchema kSchema = {
    "com.mirel.desktop.Keychain",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The label an item gets when this program creates it.
constexpr const char* kItemLabel = "Mirel Google connection";

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// A null error or message falls back to a fixed sentence, so callers may pass error.get() even
// when a call failed without setting one.
std::string describe(GError* error)
{
    return error && error->message ? error->message : "the Secret Service failed";
}

// Attribute values are copied: the table must not point into views.
std::unique_ptr<GHashTable, HashTableDeleter> attributes(std::string_view service, std::string_view account)
{
    // The table frees both keys and values with g_free, so both must be GLib copies; g_strndup
    // copies exactly the view's length, since a view need not end in a null.
    std::unique_ptr<GHashTable, HashTableDeleter> table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
    return table;
}

[[nodiscard]] tl::expected<std::unique_ptr<SecretService, ObjectDeleter>, std::string> connect(GCancellable* cancel)
{
    GError* raw = nullptr;
    // SECRET_SERVICE_OPEN_SESSION opens the transfer session up front, which loading or setting
    // secrets needs.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    if (!service)
        return tl::make_unexpected(describe(error.get()));
    return std::unique_ptr<SecretService, ObjectDeleter>(service);
}

// The items of the account, unlocked, with their secrets when `withSecrets`.
[[nodiscard]] tl::expected<std::unique_ptr<GList, ItemListDeleter>, std::string> find(
    SecretService* secrets, std::string_view service, std::string_view account, bool withSecrets, GCancellable* cancel)
{
    auto table = attributes(service, account);
    // SECRET_SEARCH_ALL returns every match, not just one; SECRET_SEARCH_UNLOCK asks the service
    // to unlock locked items, which may prompt the user and block until cancelled.
    int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
    if (withSecrets)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError* raw = nullptr;
    GList* items
        = secret_service_search_sync(secrets, &kSchema, table.get(), static_cast<SecretSearchFlags>(flags), cancel, &raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    // No match is a null list with no error, so failure is judged by the error and not by the
    // pointer.
    if (error)
        return tl::make_unexpected(describe(error.get()));
    return std::unique_ptr<GList, ItemListDeleter>(items);
}

} // namespace

LibsecretStore::LibsecretStore()
    : cancel_(g_cancellable_new())
{
}

LibsecretStore::~LibsecretStore()
{
    g_object_unref(cancel_);
}

void LibsecretStore::give_up()
{
    // cancel_ is never reset here, so calls made after this see it already cancelled.
    g_cancellable_cancel(cancel_);
}

tl::expected<std::optional<std::string>, std::string> LibsecretStore::read(
    std::string_view service, std::string_view account)
{
    // A Secret Service that cannot be reached (no session bus yet, no
    // keyring daemon) says nothing about the item: reading fails, so the
    // answer is not remembered and a later read asks again.
    auto secrets = connect(cancel_);
    if (!secrets)
        return tl::make_unexpected(secrets.error());
    auto items = find(secrets->get(), service, account, true, cancel_);
    if (!items)
        return tl::make_unexpected(items.error());
    // A null list means no item matched: the item is absent, which is an answer and not a failure.
    if (!items->get())
        return std::nullopt;
    // Only the first item found is read; the returned value is a new reference, released by
    // ValueDeleter.
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_item_get_secret(SECRET_ITEM(items->get()->data)));
    if (!value)
        return tl::make_unexpected(std::string("the item's secret could not be read"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built with the length, so the bytes need not be null-terminated text; UTF-8 is checked by
    // the caller.
    return std::string(bytes, length);
}

tl::expected<void, std::string> LibsecretStore::write(
    std::string_view service, std::string_view account, std::string_view bytes)
{
    auto secrets = connect(cancel_);
    if (!secrets)
        return tl::make_unexpected(secrets.error());
    auto items = find(secrets->get(), service, account, false, cancel_);
    if (!items)
        return tl::make_unexpected(items.error());
    // Made once and used both to create the item and for every existing item set below.
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));

    if (!items->get()) {
        auto table = attributes(service, account);
        GError* raw = nullptr;
        gboolean stored = secret_service_store_sync(secrets->get(), &kSchema, table.get(), SECRET_COLLECTION_DEFAULT,
            kItemLabel, value.get(), cancel_, &raw);
        std::unique_ptr<GError, ErrorDeleter> error(raw);
        if (!stored)
            return tl::make_unexpected(describe(error.get()));
        return {};
    }
    // Every item found gets the secret, so a later read agrees whichever
    // item the service lists first.
    for (GList* node = items->get(); node; node = node->next) {
        GError* raw = nullptr;
        gboolean set = secret_item_set_secret_sync(SECRET_ITEM(node->data), value.get(), cancel_, &raw);
        std::unique_ptr<GError, ErrorDeleter> error(raw);
        // The first item that fails ends the loop with its error; items already set keep the new
        // secret.
        if (!set)
            return tl::make_unexpected(describe(error.get()));
    }
    return {};
}

tl::expected<void, std::string> LibsecretStore::remove(std::string_view service, std::string_view account)
{
    auto secrets = connect(cancel_);
    if (!secrets)
        return tl::make_unexpected(secrets.error());
    auto table = attributes(service, account);
    GError* raw = nullptr;
    // False without an error: there was nothing to remove.
    secret_service_clear_sync(secrets->get(), &kSchema, table.get(), cancel_, &raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    // Success is judged by the error alone, so removing an absent item returns success.
    if (error)
        return tl::make_unexpected(describe(error.get()));
    return {};
}

} // namespace mirel_desktop_lib::keychain
