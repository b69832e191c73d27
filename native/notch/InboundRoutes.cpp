/*
 * Keeps the handlers that each part registers in a map keyed by type, and hands a decoded message
 * to the one that matches its text "type".
 */
#include "native/notch/InboundRoutes.h"

#include <stdexcept>

#include "native/notch/MessageFields.h"

namespace mirel::notch {

void InboundRoutes::add(std::string_view type, InboundHandler handler)
{
    // When the key already exists, emplace leaves the first handler in place, so the throw reports
    // the clash and nothing is replaced.
    if (!handlers_.emplace(std::string(type), std::move(handler)).second)
        throw std::logic_error("two handlers for the inbound type " + std::string(type));
}

bool InboundRoutes::dispatch(const nlohmann::json& message) const
{
    auto type = textField(message, "type");
    if (!type)
        return false;
    auto handler = handlers_.find(*type);
    if (handler == handlers_.end())
        return false;
    handler->second(message);
    return true;
}

std::vector<std::string> InboundRoutes::types() const
{
    std::vector<std::string> types;
    types.reserve(handlers_.size());
    // The map keeps its keys sorted, so the names come out in that order.
    for (const auto& [type, handler] : handlers_)
        types.push_back(type);
    return types;
}

} // namespace mirel::notch
