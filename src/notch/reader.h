#pragma once
// The reader thread of one mirel-notch child: splits its output into lines,
// answers the channel's own messages, hands the desktop's own types to the
// handlers registered for them (handlers.h) and relays every other message
// to the page as the event `notch-event`.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/notch/widget_pulse.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

class Notch;

inline constexpr std::size_t kReadChunkBytes = 8192;
inline constexpr std::size_t kMaxJsonDepth = 128;

struct DecodedLine {
    enum class Kind { Message, Skip, Stop };
    Kind kind;
    nlohmann::json value;
};

// One line without its "\n" (and a "\r" before it): Stop for text that is
// not UTF-8, Skip for anything but exactly one JSON value nested at most
// 128 levels deep.
DecodedLine decode_notch_line(std::string_view line);

// Handles one parsed message on `notch` of the widget started `widget`-th
// (see `ChannelState::starts`), whose prompts are kept until answered for a
// widget started after it; 0 for a message of no widget, whose prompts are
// not kept. False when the reader must stop (quit).
bool handle_notch_message(
    const shell::AppHandle& app, Notch& notch, const nlohmann::json& message, std::uint64_t widget = 0);

// Body of the reader thread of the widget started `widget`-th (0: of no
// widget, as in a test); owns `output` and closes it when it ends, at the
// end of input, or once `stopFd` (when given) is readable or the application
// or the channel has gone. It holds the two only while it hands a line on.
// Every line it reads is told to `pulse`, when given.
void read_notch_output(std::weak_ptr<shell::App> app, std::weak_ptr<Notch> notch, int output,
    std::shared_ptr<WidgetPulse> pulse, std::uint64_t widget, int stopFd = -1);

} // namespace mirel_desktop_lib::notch
