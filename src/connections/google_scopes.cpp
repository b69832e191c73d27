/*
 * Reads the granted scopes as white-space separated tokens and treats a short scope name as
 * granted only when some token equals the full scope URL byte for byte. granted_capabilities turns
 * these grants into the read, write, calendars and modify flags of one service, and any other
 * service name gets all flags false.
 */
#include "src/connections/google_scopes.h"

#include <string>

#include "common/text/utf8.h"

namespace mirel_desktop_lib::connections {

bool scope_granted(std::string_view scope_text, std::string_view short_name)
{
    // The full URL is built once, before the loop, and every token is compared with it.
    const std::string url = std::string(kScopePrefix) + std::string(short_name);
    for (std::string_view token : mirel::splitAtWhiteSpace(scope_text)) {
        if (token == url)
            return true;
    }
    return false;
}

Capabilities granted_capabilities(std::string_view service, std::string_view scope_text)
{
    auto granted = [&](std::string_view short_name) { return scope_granted(scope_text, short_name); };
    if (service == "gmail") {
        // gmail.modify alone gives read and write as well as modify. The calendars flag is never
        // set for Gmail.
        const bool modify = granted("gmail.modify");
        return {.read = granted("gmail.readonly") || modify,
            .write = granted("gmail.send") || modify,
            .calendars = false,
            .modify = modify};
    }
    if (service == "calendar") {
        const bool events = granted("calendar.events");
        const bool readonly = granted("calendar.readonly");
        // calendar.events gives both read and write. Only calendar.readonly sets the calendars
        // flag, and modify is never set for Calendar.
        return {.read = readonly || events, .write = events, .calendars = readonly, .modify = false};
    }
    return {};
}

} // namespace mirel_desktop_lib::connections
