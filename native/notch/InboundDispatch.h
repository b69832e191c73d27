#pragma once
// The widget's inbound messages by type. The reader decodes each line
// (Reader.h); here the message's text "type" is looked up in one table and
// the message goes to that type's handler: the controller's own (Inbound.cpp)
// or that of the part whose job the type is. A message without a text "type", or of a type the table
// does not hold, is ignored without an answer: the desktop writes no
// "error" type.

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel::notch {

class Controller;

using InboundHandler = void (*)(Controller& controller, const nlohmann::json& message);

struct InboundRoute {
    std::string_view type;
    InboundHandler handler;
};

// Every type the desktop writes to the widget, each with its handler.
std::span<const InboundRoute> inboundRoutes();

// The handler of the message's type; none for a message without a text
// "type" or of a type the table does not hold.
InboundHandler inboundHandler(const nlohmann::json& message);

} // namespace mirel::notch
