#include "src/program/context.h"

#include <cstdlib>

#include "common/test_hooks.h"
#include "controller_assets.h"

namespace mirel_desktop_lib {

namespace {

// The page's own origin serves every script, style and font; images may also
// come from the asset scheme, blobs and data addresses, and the page connects
// only to the command scheme. The served page adds its script hashes to
// script-src.
constexpr const char* kContentSecurityPolicy
    = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
      "img-src 'self' asset: http://asset.localhost blob: data:; connect-src ipc: http://ipc.localhost";

shell::PermissionTable permission_table()
{
    shell::PermissionTable table;
    table.manifests = {"core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
        "core:tray", "core:webview", "core:window", "updater"};
    // Of the shell's own plug-ins this shell has only the event plug-in, and
    // the page needs nothing else of them: nothing of the updater is granted,
    // the page asks for updates through the program's own commands.
    for (const char* command : {"plugin:event|listen", "plugin:event|unlisten"})
        table.allowed.push_back({command, {"main"}});
    return table;
}

shell::AssetSet embedded_assets()
{
    shell::AssetSet set;
    for (const auto& asset : mirel::controller_assets::kAssets)
        set.assets.push_back({asset.path, asset.brotli, asset.size});
    for (auto hash : mirel::controller_assets::kScriptHashes)
        set.scriptHashes.emplace_back(hash);
    return set;
}

} // namespace

tl::expected<shell::AppContext, std::string> generate_context()
{
    shell::AppContext context;
    context.identifier = kIdentifier;
    context.productName = "Mirel";
    context.version = kVersion;
    // The one window hosts the controller page, which renders nothing: it is
    // created hidden and never shown.
    context.windows.push_back({"main", "index.html", 1180, 800, 720, 560, false});
    context.contentSecurityPolicy = kContentSecurityPolicy;
    context.permissions = permission_table();
    context.assets = embedded_assets();
    // Deployment data, set when the release is built: the update manifest
    // address and the key that signs update packages. Test builds let tests
    // name their own loopback update server and test key; a release build
    // cannot be pointed anywhere else.
    std::string endpoint = MIREL_UPDATE_ENDPOINT;
    context.updater.pubkey = MIREL_UPDATE_PUBKEY;
#ifndef MIREL_RELEASE
    if (const char* testEndpoint = mirel::test_hooks::read(mirel::test_hooks::kUpdateEndpoint))
        endpoint = testEndpoint;
    if (const char* testKey = mirel::test_hooks::read(mirel::test_hooks::kUpdatePublicKey))
        context.updater.pubkey = testKey;
#endif
    if (!endpoint.empty())
        context.updater.endpoints = {endpoint};
    return context;
}

} // namespace mirel_desktop_lib
