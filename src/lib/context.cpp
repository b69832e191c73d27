#include "src/lib/context.h"

#include <cstdlib>

#include "common/test_hooks.h"

namespace mirel_desktop_lib {

tl::expected<mirel::shell::AppContext, std::string> generate_context()
{
    mirel::shell::AppContext context;
    context.identifier = kIdentifier;
    context.productName = "Mirel";
    context.version = kVersion;
    // The one window hosts the controller page, which renders nothing: it is
    // created hidden and never shown.
    context.windows.push_back({"main", "index.html", 1180, 800, 720, 560, false});
    // Deployment data, set when the release is built: the update manifest
    // address and the key that signs update packages. Test builds let tests
    // name their own loopback update server and test key; a release build
    // cannot be pointed anywhere else.
    std::string endpoint = MIREL_UPDATE_ENDPOINT;
    context.updater.pubkey = MIREL_UPDATE_PUBKEY;
#ifndef MIREL_RELEASE
    if (const char* testEndpoint = std::getenv(mirel::test_hooks::kUpdateEndpoint); testEndpoint && *testEndpoint)
        endpoint = testEndpoint;
    if (const char* testKey = std::getenv(mirel::test_hooks::kUpdatePublicKey); testKey && *testKey)
        context.updater.pubkey = testKey;
#endif
    if (!endpoint.empty())
        context.updater.endpoints = {endpoint};
    return context;
}

} // namespace mirel_desktop_lib
