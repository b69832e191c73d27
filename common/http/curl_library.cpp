#include "common/http/curl_library.h"

#include "common/system/shared_library.h"

namespace mirel::http {

namespace {

constexpr const char* kCurlLibraryName = "libcurl.so.4";

[[nodiscard]] tl::expected<CurlLibrary, std::string> load()
{
    auto library = openSharedLibrary(kCurlLibraryName);
    if (!library)
        return tl::make_unexpected(library.error());
    CurlLibrary curl;
    decltype(&::curl_global_init) globalInit = nullptr;
    for (const auto& found : {
             findSymbol(*library, "curl_global_init", globalInit),
             findSymbol(*library, "curl_easy_init", curl.easy_init),
             findSymbol(*library, "curl_easy_setopt", curl.easy_setopt),
             findSymbol(*library, "curl_easy_perform", curl.easy_perform),
             findSymbol(*library, "curl_easy_getinfo", curl.easy_getinfo),
             findSymbol(*library, "curl_easy_reset", curl.easy_reset),
             findSymbol(*library, "curl_easy_cleanup", curl.easy_cleanup),
             findSymbol(*library, "curl_easy_strerror", curl.easy_strerror),
             findSymbol(*library, "curl_share_init", curl.share_init),
             findSymbol(*library, "curl_share_setopt", curl.share_setopt),
             findSymbol(*library, "curl_share_cleanup", curl.share_cleanup),
             findSymbol(*library, "curl_slist_append", curl.slist_append),
             findSymbol(*library, "curl_slist_free_all", curl.slist_free_all),
             findSymbol(*library, "curl_url", curl.url),
             findSymbol(*library, "curl_url_set", curl.url_set),
             findSymbol(*library, "curl_url_get", curl.url_get),
             findSymbol(*library, "curl_url_cleanup", curl.url_cleanup),
             findSymbol(*library, "curl_free", curl.free),
         }) {
        if (!found)
            return tl::make_unexpected("Could not load " + std::string(kCurlLibraryName) + ": " + found.error());
    }
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return tl::make_unexpected(std::string("Could not initialize a secure connection."));
    return curl;
}

} // namespace

tl::expected<const CurlLibrary*, std::string> curlLibrary()
{
    // Loaded by the first caller; the others wait for it.
    static const tl::expected<CurlLibrary, std::string> loaded = load();
    if (!loaded)
        return tl::make_unexpected(loaded.error());
    return &*loaded;
}

} // namespace mirel::http
