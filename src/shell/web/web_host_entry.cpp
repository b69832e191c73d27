#include "src/shell/web_host_entry.h"

#include <type_traits>

#include "src/shell/web/web_page_host.h"

extern "C" [[gnu::visibility("default")]] mirel_desktop_lib::shell::PageHost* mirel_make_web_page_host(
    const mirel_desktop_lib::shell::AppContext& context, const std::optional<std::string>& developmentUrl, std::string& error)
{
    auto options = mirel_desktop_lib::shell::web::web_page_options(context);
    if (!options) {
        error = options.error();
        return nullptr;
    }
    options->developmentUrl = developmentUrl;
    return new mirel_desktop_lib::shell::web::WebPageHost(std::move(*options));
}

// The loader calls the entry through this type: a change of either side
// shows here at build time.
static_assert(std::is_same_v<decltype(&mirel_make_web_page_host), mirel_desktop_lib::shell::web::MakeWebPageHost>);
