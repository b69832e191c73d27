#include "src/notch/reader.h"

#include <optional>
#include <string_view>

#include <unistd.h>

#include "common/json/json_depth.h"
#include "common/json/json_lines.h"
#include "common/text/utf8.h"
#include "src/notch/notch.h"
#include "src/shell/screen_access.h"

namespace mirel_desktop_lib::notch {

namespace {

using shell::AppHandle;

const nlohmann::json* field(const nlohmann::json& message, const char* key)
{
    auto it = message.find(key);
    return it == message.end() ? nullptr : &*it;
}

} // namespace

DecodedLine decode_notch_line(std::string_view line)
{
    if (!mirel::isValidUtf8(line))
        return {DecodedLine::Kind::Stop, {}};
    if (!mirel::jsonDepthWithin(line, kMaxJsonDepth))
        return {DecodedLine::Kind::Skip, {}};
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded())
        return {DecodedLine::Kind::Skip, {}};
    return {DecodedLine::Kind::Message, std::move(value)};
}

bool handle_notch_message(const AppHandle& app, Notch& notch, const nlohmann::json& message, std::uint64_t widget)
{
    notch.activity().track(message);

    std::string type;
    if (message.is_object()) {
        if (const auto* t = field(message, "type"); t && t->is_string())
            type = t->get<std::string>();
    }

    // The widget's two-second permission request: answered on the channel's
    // sending sequence, so that the reader never waits for the channel's
    // lock (a send holds it across a write that may wait for the widget,
    // and the widget may be waiting for this reader to take its lines).
    if (type == "screen-permission-status") {
        auto answer = [app, &notch, allowed = shell::screen_capture_allowed()] {
            (void)send_to_notch(app, notch, {{"type", "screen-permission-status"}, {"allowed", allowed}});
        };
        if (!run_on_notch_sender(notch, answer))
            answer();
        return true;
    }
    // The widget's hold of the keyboard: the channel's own, told to its
    // watch by the reader.
    if (type == "keyboard-hold")
        return true;
    if (type == "quit") {
        app->exit(0);
        return false;
    }
    // Whether the user works in the widget: the channel's own to keep, for
    // a widget started after this one.
    if (type == "widget-visibility") {
        if (const auto* open = field(message, "open"); open && open->is_boolean())
            notch.memory().set_open(open->get<bool>());
        return true;
    }
    // A closed tab's conversation is over: no later widget brings it back,
    // and a prompt of it kept for the page's return waits no longer.
    if (type == "close-tab") {
        if (const auto* tabId = field(message, "tabId"); tabId && tabId->is_string()) {
            notch.memory().tab_closed(tabId->get<std::string>());
            if (auto dropped = notch.prompt_for_the_page().tab_closed(tabId->get<std::string>()))
                (void)notch.activity().take_pending_prompt(*dropped);
        }
    }
    const auto& handlers = notch.handlers();
    if (auto handler = handlers.find(type); handler != handlers.end()) {
        handler->second(app, notch, message);
        return true;
    }
    // Kept before the page hears it: the page may answer at once.
    if (type == "prompt" && widget != 0)
        notch.memory().asked(widget, message);
    auto heard = app->emit_event("notch-event", message);
    // A prompt that no page hears waits for the page loaded again.
    if (type == "prompt" && heard && !*heard)
        keep_prompt_for_the_page(app, notch, message);
    return true;
}

namespace {

bool has_type(const nlohmann::json& message, std::string_view name)
{
    if (!message.is_object())
        return false;
    const auto* type = field(message, "type");
    return type && type->is_string() && type->get_ref<const std::string&>() == name;
}

bool is_permission_request(const nlohmann::json& message)
{
    return has_type(message, "screen-permission-status");
}

// Whether the widget says it holds the keyboard now, or let it go; none
// for any other line.
std::optional<bool> keyboard_held(const nlohmann::json& message)
{
    if (!has_type(message, "keyboard-hold"))
        return std::nullopt;
    const auto* held = field(message, "held");
    if (!held || !held->is_boolean())
        return std::nullopt;
    return held->get<bool>();
}

} // namespace

void read_notch_output(std::weak_ptr<shell::App> app, std::weak_ptr<Notch> notch, int output,
    std::shared_ptr<WidgetPulse> pulse, std::uint64_t widget, int stopFd)
{
    mirel::LineReader reader(output, {kReadChunkBytes});
    mirel::WaitLimits limits;
    limits.interruptFd = stopFd;
    for (;;) {
        auto next = reader.next(limits);
        if (next.kind != mirel::LineReader::Kind::Line)
            break; // end of input, a read error or the channel's end
        auto decoded = decode_notch_line(next.text);
        if (decoded.kind == DecodedLine::Kind::Stop)
            break;
        if (pulse && decoded.kind == DecodedLine::Kind::Message) {
            pulse->heard(is_permission_request(decoded.value));
            if (auto held = keyboard_held(decoded.value))
                pulse->holds(*held);
        } else if (pulse) {
            pulse->heard(false);
        }
        if (decoded.kind == DecodedLine::Kind::Skip)
            continue;
        auto heldApp = app.lock();
        auto heldNotch = notch.lock();
        if (!heldApp || !heldNotch || !handle_notch_message(heldApp, *heldNotch, decoded.value, widget))
            break;
    }
    ::close(output);
}

} // namespace mirel_desktop_lib::notch
