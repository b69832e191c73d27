#include "native/notch/InboundDispatch.h"

#include <algorithm>

#include "native/notch/Controller.h"
#include "native/notch/MessageFields.h"

namespace mirel::notch {

std::span<const InboundRoute> inboundRoutes()
{
    // A friend of the controller: its handlers stay private to it.
    static constexpr InboundRoute routes[] = {
        {"screen-tool-hide", &Controller::screenToolHide},
        {"screen-tool-show", &Controller::screenToolShow},
        {"agent-review", &Controller::agentReview},
        {"agent-review-dismiss", &Controller::agentReviewDismiss},
        {"agent-review-error", &Controller::agentReviewError},
        {"computer-native", &Controller::computerNative},
        {"screen-permission-status", &Controller::screenPermissionStatus},
        {"screen-capture-result", &Controller::screenCaptureResult},
        {"open-widget", &Controller::openWidget},
        {"voice-result", &Controller::voiceResult},
        {"voice", &Controller::voiceCommand},
        {"reset", &Controller::resetChat},
        {"context-usage", &Controller::contextUsage},
        {"menu-result", &Controller::menuResult},
        {"config", &Controller::config},
        {"media", &Controller::media},
        {"progress", &Controller::progress},
        {"reply", &Controller::reply},
        {"restore", &Controller::restore},
    };
    return routes;
}

InboundHandler inboundHandler(const nlohmann::json& message)
{
    auto type = textField(message, "type");
    if (!type)
        return nullptr;
    auto routes = inboundRoutes();
    auto route = std::find_if(routes.begin(), routes.end(), [&](const InboundRoute& r) { return r.type == *type; });
    return route == routes.end() ? nullptr : route->handler;
}

} // namespace mirel::notch
