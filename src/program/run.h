#pragma once
// Start-up of mirel-desktop: make the desktop's states and register those
// still looked up by type in their fixed order, install the handlers, generate the application context on a thread
// with an 8 MiB stack, build the shell and run its event loop.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "src/notch/notch.h"
#include "src/program/desktop_states.h"
#include "src/shell/app.h"
#include "src/shell/shell.h"
#include "src/shell/window.h"

namespace mirel_desktop_lib {

// The program entry's one action.
[[noreturn]] void main_body(std::vector<std::string> arguments);
[[noreturn]] void run(std::vector<std::string> arguments);

// Makes the desktop's states (the notch channel, built with the states it
// takes and its table of message handlers, among them), registers the update
// plug-in and has the application keep the channel. `widgetPlace`, when given, is asked before each start of
// the widget (see notch::ChannelState); `timings` are the channel's (tests
// shorten them or hand their own clock).
DesktopStates register_states(
    shell::Builder& builder, notch::WidgetPlace widgetPlace = nullptr, notch::NotchTimings timings = {});

// Runs `generate_context` on the start-up thread and waits for it.
shell::AppContext generate_context_on_startup_thread();

// Starts the idle watcher of the model service and installs the menu, whose
// item opens the widget through `notch`.
[[nodiscard]] tl::expected<void, std::string> setup_app(
    const shell::AppHandle& app, std::shared_ptr<Runtime> runtime, notch::Notch& notch);
void spawn_idle_watch(const shell::AppHandle& app, std::shared_ptr<Runtime> runtime);
void hide_main_on_close(
    const shell::AppHandle& app, const shell::WindowState& window, shell::WindowEvent& event);
void fail_prompts_of_reloaded_page(
    notch::Notch& notch, const shell::AppHandle& app, const shell::WindowState& window, shell::WindowEvent& event);
void hand_kept_prompt_to_returning_page(notch::Notch& notch, const shell::AppHandle& app,
    const shell::WindowState& window, shell::WindowEvent& event);
// The page is watched while a prompt of the widget waits on it (none: the
// page bridge, which has no page to watch).
void watch_page_while_prompts_wait(activity::Activity& activity, std::shared_ptr<shell::PageHost> page);

} // namespace mirel_desktop_lib
