/*
 * Copies the boolean switches of a `config` message's "globalAccess" object into the shared atomic
 * flags, leaving every flag untouched when a level is missing or is not an object.
 */
#include "src/notch/access.h"

namespace mirel_desktop_lib::global_access {

namespace {

// A null or non-object parent gives null, so lookups chain safely: a missing "globalAccess" makes
// every later lookup null as well.
const nlohmann::json* member(const nlohmann::json* object, const char* key)
{
    if (!object || !object->is_object())
        return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

// Only a JSON boolean is stored; a string, number or null leaves the flag as it was.
void store(std::atomic<bool>& flag, const nlohmann::json* value)
{
    if (value && value->is_boolean())
        flag.store(value->get<bool>());
}

} // namespace

void apply_config(Access& access, const nlohmann::json& config)
{
    const nlohmann::json* global = member(&config, "globalAccess");
    store(access.screen, member(global, "screenEnabled"));
    const nlohmann::json* services = member(global, "services");
    store(access.gmail, member(services, "gmail"));
    store(access.calendar, member(services, "calendar"));
}

} // namespace mirel_desktop_lib::global_access
