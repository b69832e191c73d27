#include "src/lib/context.h"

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
    // Deployment data: the update host's manifest address and the key that
    // signs update packages.
    context.updater.endpoints = {"https://updates.mirel.app/desktop/latest.json"};
    context.updater.pubkey = "";
    return context;
}

} // namespace mirel_desktop_lib
