// Fetching a catalog envelope: short, capped, https from the first byte to
// the last redirect, and never through a proxy.

#include "native/llama/RemoteCatalog.h"

#include "common/http/http_client.h"
#include "native/llama/CatalogValidation.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {

tl::expected<std::string, std::string> RemoteCatalog::download(const std::string& address)
{
    using namespace std::chrono_literals;
    http::Request request{
        .url = address,
        .connectTimeout = 4s,
        .totalTimeout = 5s,
        .lowSpeedTime = 4s,
        .followRedirects = true,
        .useProxy = false,
        .httpsOnly = true,
        .notHttpsMessage = sentences::kCatalogUnavailable,
        .maxBodyBytes = CatalogValidation::kMaxEnvelopeBytes,
        .tooLargeMessage = sentences::kCatalogTooLarge,
    };
    auto response = http::perform(request);
    if (!response)
        return tl::make_unexpected(response.error());
    if (response->status != 200 || !response->finalUrl.starts_with("https://"))
        return tl::make_unexpected(std::string(sentences::kCatalogUnavailable));
    return std::move(response->body);
}

} // namespace mirel::llama
