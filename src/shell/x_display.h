#pragma once
// The X display the program is to run on, asked before Qt's X platform is.
// Qt ends the whole program with an abort (its reason only in the log) when
// it cannot reach the display, and waits for good on one that takes the
// connection but never answers. Asked first, either is a start-up failure
// in a sentence that names the display, within a few seconds.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

inline constexpr std::chrono::seconds kXDisplayAnswerLimit{5};

// The display Qt's X platform will connect to in the environment `variable`
// reads (after chooseDisplayPlatform): none when Qt runs on another
// platform (one named in QT_QPA_PLATFORM, Wayland in a Wayland session, or
// the offscreen one that a program without any display falls back to when
// `offscreenWithoutDisplay`); an empty name when X is used with none named.
std::optional<std::string> x_display_in_use(
    const std::function<const char*(const char*)>& variable, bool offscreenWithoutDisplay);

// Whether the X display `name` answers a connection within `limit`, with a
// second try after a short pause for a busy server that turned the first
// away. The connection is made in a child process of its own: a server that
// takes the connection but never answers leaves the X library in a read that
// nothing in a thread could interrupt, while a child is ended at the limit
// and reaped before the answer is given.
[[nodiscard]] tl::expected<void, std::string> check_x_display_answers(
    const std::string& name, std::chrono::milliseconds limit = kXDisplayAnswerLimit);

// Whether a client of the X display `display` owns the selection
// `selection` (as a session bus started for the display announces itself);
// none when the display could not be asked within `limit`. Asked in a child
// process too.
[[nodiscard]] std::optional<bool> x_selection_owned(
    const std::string& display, const std::string& selection, std::chrono::milliseconds limit);

} // namespace mirel_desktop_lib::shell
