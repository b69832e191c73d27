#pragma once
// One command call as the shell hands it to the command handler: the name,
// the page's argument object, the calling window, the resolver that answers
// the page's promise and the application handle.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "src/shell/resolver.h"

namespace mirel_desktop_lib::shell {

class App;
using AppHandle = std::shared_ptr<App>;

struct CommandCall {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    std::string window = "main";
    Resolver resolver;
    AppHandle app;
};

// Returns true when the name is known (the call is then answered, now or
// later); false lets the shell reject it with "Command <name> not found".
using InvokeHandler = std::function<bool(CommandCall)>;

} // namespace mirel_desktop_lib::shell
