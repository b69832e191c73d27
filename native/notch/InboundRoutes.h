#pragma once
// The widget's inbound messages by type. The reader decodes each line
// (Reader.h); here the message's text "type" is looked up and the message
// goes to that type's handler. Each part of the controller adds the types
// it handles as it is wired, and the controller its own, so no table needs
// to reach into them. A message without a text "type", or of a type nobody
// added, is ignored without an answer: the desktop writes no "error" type.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel::notch {

using InboundHandler = std::function<void(const nlohmann::json& message)>;

class InboundRoutes {
public:
    // `type`'s messages go to `handler`. A type has one handler: adding one
    // twice is a wiring mistake, thrown as std::logic_error.
    void add(std::string_view type, InboundHandler handler);
    // Hands `message` to its type's handler; false, with nothing done, for a
    // message without a text "type" or of a type nobody added.
    bool dispatch(const nlohmann::json& message) const;
    // Every type added, in order of their names.
    std::vector<std::string> types() const;

private:
    std::map<std::string, InboundHandler, std::less<>> handlers_;
};

} // namespace mirel::notch
