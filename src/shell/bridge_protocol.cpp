#include "src/shell/bridge_protocol.h"

#include "common/json/json_lines.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

namespace {

tl::unexpected<BridgeError> refuse(std::optional<nlohmann::json> id, std::string_view why)
{
    return tl::make_unexpected(BridgeError{std::move(id), sentences::invalid_bridge_request(why)});
}

} // namespace

tl::expected<BridgeRequest, BridgeError> parse_bridge_line(std::string_view line)
{
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded())
        return refuse(std::nullopt, "not JSON");
    if (!value.is_object())
        return refuse(std::nullopt, "not an object");

    if (auto invoke = value.find("invoke"); invoke != value.end()) {
        auto id = value.find("id");
        if (id == value.end() || !(id->is_number() || id->is_string()))
            return refuse(std::nullopt, "an invoke needs a number or string id");
        if (!invoke->is_string())
            return refuse(*id, "\"invoke\" must be a command name");
        BridgeInvoke request{*id, invoke->get<std::string>()};
        if (auto args = value.find("args"); args != value.end() && !args->is_null()) {
            if (!args->is_object())
                return refuse(*id, "\"args\" must be an object");
            request.args = *args;
        }
        if (auto window = value.find("window"); window != value.end()) {
            if (!window->is_string())
                return refuse(*id, "\"window\" must be a window label");
            request.window = window->get<std::string>();
        }
        return request;
    }
    if (auto menu = value.find("menu"); menu != value.end()) {
        if (!menu->is_string())
            return refuse(std::nullopt, "\"menu\" must be a menu item id");
        return BridgeMenu{menu->get<std::string>()};
    }
    if (auto close = value.find("close"); close != value.end()) {
        if (!close->is_string())
            return refuse(std::nullopt, "\"close\" must be a window label");
        return BridgeClose{close->get<std::string>()};
    }
    return refuse(std::nullopt, "expected \"invoke\", \"menu\" or \"close\"");
}

std::string bridge_resolve_line(const nlohmann::json& id, const nlohmann::json& value)
{
    return mirel::toCompactJson({{"id", id}, {"resolve", value}});
}

std::string bridge_resolve_ordered_line(const nlohmann::json& id, const nlohmann::ordered_json& value)
{
    // "id" sorts before "resolve", so the wrapper reads as every other line.
    std::string line = "{\"id\":";
    line += mirel::toCompactJson(id);
    line += ",\"resolve\":";
    line += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '}';
    return line;
}

std::string bridge_reject_line(const nlohmann::json& id, std::string_view sentence)
{
    return mirel::toCompactJson({{"id", id}, {"reject", std::string(sentence)}});
}

std::string bridge_event_line(std::string_view name, const nlohmann::json& payload)
{
    // Every widget message passes here: print the payload in place instead of
    // copying it into a wrapper object. "event" sorts before "payload".
    std::string line = "{\"event\":";
    line += mirel::toCompactJson(std::string(name));
    line += ",\"payload\":";
    line += mirel::toCompactJson(payload);
    line += '}';
    return line;
}

} // namespace mirel_desktop_lib::shell
