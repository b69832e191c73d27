#include "src/shell/bridge_protocol.h"

#include "common/json/json_depth.h"
#include "common/json/json_lines.h"
#include "common/text/utf8.h"
#include "src/sentences.h"
#include "src/shell/bridge_request_id.h"

namespace mirel_desktop_lib::shell {

namespace {

tl::unexpected<BridgeError> refuse(std::optional<nlohmann::json> id, std::string_view why)
{
    return tl::make_unexpected(BridgeError{std::move(id), sentences::invalid_bridge_request(why)});
}

} // namespace

tl::expected<BridgeRequest, BridgeError> parse_bridge_line(std::string_view line)
{
    // A line that cannot be parsed is still answered by its id when one can
    // be read: its caller must never be left waiting.
    if (!mirel::jsonDepthWithin(line, kMaxBridgeDepth))
        return refuse(BridgeRequestId::of(line), "nested too deeply");
    if (!mirel::isValidUtf8(line))
        return refuse(BridgeRequestId::of(line), "not UTF-8 text");
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(line);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser counts bytes from 1; one past the line is its end.
        bool cutShort = error.byte > line.size();
        return refuse(BridgeRequestId::of(line), cutShort ? "the line ends before its JSON does" : "not JSON");
    } catch (const nlohmann::json::exception&) {
        return refuse(BridgeRequestId::of(line), "a number too large to read");
    }
    if (!value.is_object())
        return refuse(std::nullopt, "not an object");

    // Every refusal of an object names its id when it has a usable one.
    std::optional<nlohmann::json> answerTo;
    if (auto id = value.find("id"); id != value.end() && (id->is_number() || id->is_string()))
        answerTo = *id;

    if (auto invoke = value.find("invoke"); invoke != value.end()) {
        if (!answerTo)
            return refuse(std::nullopt, "an invoke needs a number or string id");
        if (!invoke->is_string())
            return refuse(answerTo, "\"invoke\" must be a command name");
        BridgeInvoke request{*answerTo, invoke->get<std::string>()};
        if (auto args = value.find("args"); args != value.end() && !args->is_null()) {
            if (!args->is_object())
                return refuse(answerTo, "\"args\" must be an object");
            request.args = *args;
        }
        if (auto window = value.find("window"); window != value.end()) {
            if (!window->is_string())
                return refuse(answerTo, "\"window\" must be a window label");
            request.window = window->get<std::string>();
        }
        return request;
    }
    if (auto menu = value.find("menu"); menu != value.end()) {
        if (!menu->is_string())
            return refuse(answerTo, "\"menu\" must be a menu item id");
        return BridgeMenu{menu->get<std::string>()};
    }
    if (auto close = value.find("close"); close != value.end()) {
        if (!close->is_string())
            return refuse(answerTo, "\"close\" must be a window label");
        return BridgeClose{close->get<std::string>()};
    }
    return refuse(answerTo, "expected \"invoke\", \"menu\" or \"close\"");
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
