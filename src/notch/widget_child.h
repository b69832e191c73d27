#pragma once
// Starting and stopping the recorded widget program, for the channel's
// writer (notch.cpp) and its watch (widget_watch.cpp). The caller holds the
// channel's lock: `state` is what it holds.

#include <string>

#include <tl/expected.hpp>

#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

class Notch;
struct ChannelState;

// Starts a widget, records it and has it watched; hands it the last
// configuration first, then, when the widget before it was open or a
// prompt waits for its reply, a "restore" ({"open", "waiting": the
// prompts, each with its "id", "tabId" and "prompt"}) that brings it back
// as it was, then the last reply of each of its tabs still open, which
// the widget before it showed or may not have shown yet.
[[nodiscard]] tl::expected<void, std::string> start_widget(
    const shell::AppHandle& app, Notch& notch, ChannelState& state);

// Takes the record out, kills the child and reaps it; its reader then sees
// the end of its output.
void stop_widget(ChannelState& state);

} // namespace mirel_desktop_lib::notch
