#pragma once
// What a second start of Mirel by the same user asks of the one that runs,
// and the answer: one short JSON line each way on the running instance's
// socket (see hand_over_listener.h, hand_over_client.h). A request opens the
// chat, carrying the startup or activation token the desktop handed the
// second start, or ends Mirel. The request line is outside input: it is
// read bounded in size and nesting, each key once, and refused with a
// sentence otherwise.
//
//   request: {"request":"open-chat","startupId":"…"}  ("startupId" optional)
//            {"request":"quit"}
//   answer:  {"done":true}  or  {"error":"<sentence>"}

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

// The longest line either side reads; a request is a few dozen bytes.
inline constexpr std::size_t kHandOverLineLimit = 4096;

enum class HandOverAction { OpenChat, Quit };

struct HandOverRequest {
    HandOverAction action = HandOverAction::OpenChat;
    // The desktop's startup notification id or activation token, for the
    // window that takes the keyboard (open-chat only).
    std::optional<std::string> startupId;

    bool operator==(const HandOverRequest&) const = default;
};

// Whether `id` can travel as a startup id: 1 to 255 bytes of UTF-8 text
// without control characters. Desktops make them of a launcher's name (with
// its spaces), a number and a time: "gnome-shell/Mirel/2417-0-host_TIME42".
bool is_startup_id(std::string_view id);

// The startup id this process was handed, from DESKTOP_STARTUP_ID or else
// XDG_ACTIVATION_TOKEN (`read` reads the environment); none when neither
// holds one that can travel.
template <typename Read>
std::optional<std::string> handed_startup_id(Read read)
{
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const char* value = read(name);
        if (value && is_startup_id(value))
            return std::string(value);
    }
    return std::nullopt;
}

// The request as its line, without the line end.
std::string hand_over_request_line(const HandOverRequest& request);
// The request a line holds (its line end removed), or why it holds none.
[[nodiscard]] tl::expected<HandOverRequest, std::string> read_hand_over_request(std::string_view line);

// The answer lines, without the line end.
std::string hand_over_done_line();
std::string hand_over_error_line(std::string_view sentence);
// Success, or the sentence the running Mirel answered; a line that is
// neither is refused with a sentence of its own.
[[nodiscard]] tl::expected<void, std::string> read_hand_over_answer(std::string_view line);

} // namespace mirel_desktop_lib::shell
