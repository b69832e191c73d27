#pragma once
// The application menu: "Mirel" with the standard items and "Open chat",
// and "Edit" with the standard editing items. Only "Open chat" sends a
// menu event: it asks the widget to open.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "src/notch/notch.h"
#include "src/shell/app.h"
#include "src/shell/menu.h"

namespace mirel_desktop_lib {

inline constexpr std::string_view kOpenChatId = "mirel-open";

shell::Menu app_menu();
// Installs the menu; its item asks `notch`, the widget's channel, to open
// the widget.
[[nodiscard]] tl::expected<void, std::string> build_app_menu(const shell::AppHandle& app, notch::Notch& notch);
void handle_menu_event(notch::Notch& notch, const shell::AppHandle& app, std::string_view id);
// Asks the widget to open its chat, as "Open chat" does, from the channel's
// own thread. A startup id the desktop handed a second start goes with it,
// for the window that takes the keyboard.
void open_chat(notch::Notch& notch, const shell::AppHandle& app, std::optional<std::string> startupId = std::nullopt);

} // namespace mirel_desktop_lib
