/*
 * Maps each inbound message's text "type" to a plain function that passes the message to a handler
 * of the controller or of one of its parts. inboundRoutes holds one fixed table of nineteen types.
 * inboundHandler reads the message's type and finds it in that table, and the caller then calls
 * the returned pointer with its controller.
 */
#include "native/notch/InboundDispatch.h"

#include <algorithm>

#include "native/notch/Controller.h"
#include "native/notch/MessageFields.h"

namespace mirel::notch {

std::span<const InboundRoute> inboundRoutes()
{
    // A friend of the controller: its handlers and parts stay private to it.
    using json = nlohmann::json;
    // The lambdas capture nothing, so each converts to the InboundHandler function pointer and the
    // table can be a constant array built once. The lookup stops at the first match, so a type
    // listed twice would reach only its first entry.
    static constexpr InboundRoute routes[] = {
        {"screen-tool-hide", [](Controller& c, const json& m) { c.capture_.screenToolHide(m); }},
        {"screen-tool-show", [](Controller& c, const json& m) { c.capture_.screenToolShow(m); }},
        {"agent-review", [](Controller& c, const json& m) { c.agentReview(m); }},
        {"agent-review-dismiss", [](Controller& c, const json& m) { c.agentReviewDismiss(m); }},
        {"agent-review-error", [](Controller& c, const json& m) { c.agentReviewError(m); }},
        {"computer-native", [](Controller& c, const json& m) { c.computer_.computerNative(m); }},
        {"screen-permission-status", [](Controller& c, const json& m) { c.permissions_.screenPermissionStatus(m); }},
        {"screen-capture-result", [](Controller& c, const json& m) { c.capture_.result(m); }},
        {"open-widget", [](Controller& c, const json& m) { c.openWidget(m); }},
        {"voice-result", [](Controller& c, const json& m) { c.voiceCoordination_.voiceResult(m); }},
        {"voice", [](Controller& c, const json& m) { c.voiceCoordination_.voiceCommand(m); }},
        {"reset", [](Controller& c, const json& m) { c.resetChat(m); }},
        {"context-usage", [](Controller& c, const json& m) { c.contextUsage(m); }},
        {"menu-result", [](Controller& c, const json& m) { c.menu_.menuResult(m); }},
        {"config", [](Controller& c, const json& m) { c.config(m); }},
        {"media", [](Controller& c, const json& m) { c.media(m); }},
        {"progress", [](Controller& c, const json& m) { c.progress(m); }},
        {"reply", [](Controller& c, const json& m) { c.reply(m); }},
        {"restore", [](Controller& c, const json& m) { c.restore(m); }},
    };
    return routes;
}

InboundHandler inboundHandler(const nlohmann::json& message)
{
    auto type = textField(message, "type");
    // A message with no usable text type yields a null handler, which the caller must check before
    // calling it.
    if (!type)
        return nullptr;
    auto routes = inboundRoutes();
    // A linear scan that compares exact text, so "Reply" or "reply " finds nothing.
    auto route = std::find_if(routes.begin(), routes.end(), [&](const InboundRoute& r) { return r.type == *type; });
    return route == routes.end() ? nullptr : route->handler;
}

} // namespace mirel::notch
