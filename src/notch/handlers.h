#pragma once
// The desktop's own message types, handled by the modules that serve them.
// The channel knows none of those modules: their handlers are handed to the
// channel where the program builds it (src/program/run.cpp), and the reader
// looks the type up. A type without a handler is relayed to the page.

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

class Notch;

// Runs on the reader thread: a handler that takes time hands its work to a
// task, so the reader keeps reading (and a later message can overtake it).
// `notch` is the channel the message came on, to answer on.
using MessageHandler
    = std::function<void(const shell::AppHandle& app, Notch& notch, const nlohmann::json& message)>;

// Handed to the channel where it is built and only read afterwards, so
// readers of any number of widget children share it without a lock.
using MessageHandlers = std::map<std::string, MessageHandler, std::less<>>;

} // namespace mirel_desktop_lib::notch
