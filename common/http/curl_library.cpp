/*
 * Loads libcurl by its shared-object name on first use and fills the function table by symbol
 * name. After a successful load it runs libcurl's global initialisation once. curlLibrary keeps
 * the outcome in a function-local static, so each later call works from that one stored result.
 */
#include "common/http/curl_library.h"

#include "common/system/shared_library.h"

namespace mirel::http {

namespace {

constexpr const char* kCurlLibraryName = "libcurl.so.4";

[[nodiscard]] tl::expected<CurlLibrary, std::string> load()
{
    // Called once, here: not a part of the table.
    decltype(&::curl_global_init) globalInit = nullptr;
    auto loaded = loadFunctionTable<CurlLibrary>(kCurlLibraryName, [&globalInit](auto& find, CurlLibrary& curl) {
        find("curl_global_init", globalInit);
        find("curl_easy_init", curl.easy_init);
        find("curl_easy_setopt", curl.easy_setopt);
        find("curl_easy_perform", curl.easy_perform);
        find("curl_easy_getinfo", curl.easy_getinfo);
        find("curl_easy_reset", curl.easy_reset);
        find("curl_easy_cleanup", curl.easy_cleanup);
        find("curl_easy_strerror", curl.easy_strerror);
        find("curl_share_init", curl.share_init);
        find("curl_share_setopt", curl.share_setopt);
        find("curl_share_cleanup", curl.share_cleanup);
        find("curl_slist_append", curl.slist_append);
        find("curl_slist_free_all", curl.slist_free_all);
        find("curl_url", curl.url);
        find("curl_url_set", curl.url_set);
        find("curl_url_get", curl.url_get);
        find("curl_url_cleanup", curl.url_cleanup);
        find("curl_free", curl.free);
    });
    // This runs only after a successful load. A failed initialisation turns the result into a
    // failure, which the static then keeps for the whole process.
    if (loaded && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return tl::make_unexpected(std::string("Could not initialize a secure connection."));
    return loaded;
}

} // namespace

tl::expected<const CurlLibrary*, std::string> curlLibrary()
{
    // A function-local static is initialised once even when several threads call at once, so
    // curl_global_init never runs twice.
    static const auto loaded = load();
    return loadedTable(loaded);
}

} // namespace mirel::http
