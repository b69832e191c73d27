#include "src/model_service/model_request.h"

#include <stop_token>
#include <sys/ioctl.h>

#include "common/async/wake_fd.h"
#include "common/json/json_lines.h"
#include "common/text/utf8.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/service_watch.h"
#include "src/sentences.h"

namespace mirel_desktop_lib {

namespace {

namespace text = mirel_desktop_lib::sentences;
using nlohmann::json;

// How one exchange with the service ended.
struct ExchangeEnd {
    enum class Kind { Reply, Failed, Canceled, TimedOut };
    Kind kind;
    json reply;
    std::string failure;
    // The service stopped reading before it had the whole request: whatever
    // it answered, it takes no other, so it is ended like a broken exchange.
    bool inputGone = false;
    // The service's output ended (it has ended, or is ending).
    bool ended = false;
    // A service that had answered before ended without reading a byte of
    // this request: it never took it.
    bool untaken = false;
};

ExchangeEnd failed(std::string sentence)
{
    return {ExchangeEnd::Kind::Failed, nullptr, std::move(sentence)};
}

ExchangeEnd stopped()
{
    ExchangeEnd end = failed(std::string(text::kEngineStoppedUnexpectedly));
    end.ended = true;
    return end;
}

// The bytes waiting unread in the service's input pipe; none when the
// system cannot tell.
std::optional<std::size_t> unread_input(int input)
{
    int unread = 0;
    if (::ioctl(input, FIONREAD, &unread) != 0 || unread < 0)
        return std::nullopt;
    return static_cast<std::size_t>(unread);
}

// Whether the service, which can read no more, left all `written` bytes
// in its input unread, beside the `before` already there (a service that
// answered at its start without reading leaves that request there).
bool left_unread(int input, std::optional<std::size_t> before, std::size_t written)
{
    auto after = unread_input(input);
    return before && after && *after == *before + written;
}

std::optional<std::string> string_field(const json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A progress event: an object with at least one key, one of them "event".
bool is_progress_event(const json& line)
{
    return line.is_object() && !line.empty() && line.contains("event");
}

// Reads lines until the reply, relaying progress events on the way. Ends
// early on `limits`.
ExchangeEnd read_reply(ServiceProcess& service, const shell::AppHandle& app, const mirel::WaitLimits& limits)
{
    for (;;) {
        auto next = service.output().next(limits);
        switch (next.kind) {
        case mirel::LineReader::Kind::Line:
            break;
        case mirel::LineReader::Kind::End:
            return stopped();
        case mirel::LineReader::Kind::Error:
            return failed(next.text);
        case mirel::LineReader::Kind::Interrupted:
            return {ExchangeEnd::Kind::Canceled, nullptr, {}};
        case mirel::LineReader::Kind::TimedOut:
            return {ExchangeEnd::Kind::TimedOut, nullptr, {}};
        case mirel::LineReader::Kind::TooLong: // no line limit is set
            return failed(std::string(text::kEngineInvalidResponse));
        }
        if (!mirel::isValidUtf8(next.text))
            return failed(std::string(text::kInvalidUtf8Line));
        json value = json::parse(next.text, nullptr, false);
        if (value.is_discarded())
            return failed(std::string(text::kEngineInvalidResponse));
        if (is_progress_event(value)) {
            (void)app->emit_event("model-progress", value);
            continue;
        }
        return {ExchangeEnd::Kind::Reply, std::move(value), {}};
    }
}

// Writes the request line, then reads the reply. Ends early on `limits`.
ExchangeEnd exchange(
    ServiceProcess& service, const shell::AppHandle& app, const json& request, const mirel::WaitLimits& limits)
{
    std::string line = mirel::toCompactJson(request);
    line.push_back('\n');
    // A service that has answered before and then ended by itself (as
    // mirel-llama does right after the error line of a start it cannot
    // make, or killed meanwhile) may end before it reads this request:
    // the request is not lost with it.
    const bool kept = service.answered();
    const auto before = kept ? unread_input(service.input()) : std::nullopt;
    auto written = mirel::writeAllUntil(service.input(), line, limits);
    switch (written.kind) {
    case mirel::WriteOutcome::Kind::Written: {
        ExchangeEnd end = read_reply(service, app, limits);
        end.untaken = end.ended && kept && left_unread(service.input(), before, written.written);
        return end;
    }
    case mirel::WriteOutcome::Kind::Interrupted:
        return {ExchangeEnd::Kind::Canceled, nullptr, {}};
    case mirel::WriteOutcome::Kind::TimedOut:
        return {ExchangeEnd::Kind::TimedOut, nullptr, {}};
    case mirel::WriteOutcome::Kind::Error:
        return failed(written.error);
    case mirel::WriteOutcome::Kind::ReaderGone:
        break;
    }
    if (kept && left_unread(service.input(), before, written.written)) {
        // Whatever it wrote after its last reply answers nothing.
        ExchangeEnd end = stopped();
        end.inputGone = true;
        end.untaken = true;
        return end;
    }
    // The service closed its input: it has ended, or is ending, and never
    // took this request. Why it ended is in what it wrote before (as
    // mirel-llama's one error line at a start it cannot make) and says
    // more than the pipe's error; a result there answers some other
    // request, so without an error it is a service that stopped.
    ExchangeEnd end = read_reply(service, app, limits);
    end.inputGone = true;
    if (end.kind == ExchangeEnd::Kind::Reply && !(end.reply.is_object() && string_field(end.reply, "error")))
        end = failed(std::string(text::kEngineStoppedUnexpectedly));
    return end;
}

// Runs the exchange bounded by the deadline, the runtime's cancel notifier,
// the request's own token and the watch on the service.
ExchangeEnd exchange_with_cancel(Runtime& runtime, ServiceProcess& service, const shell::AppHandle& app,
    const json& request, const std::stop_source& token)
{
    const mirel::Clock& clock = runtime.clock();
    auto deadline = clock.now() + Runtime::kRequestDeadline;
    auto wake = mirel::WakeFd::create();
    if (!wake)
        return failed(wake.error());
    // Both cancel kinds reach the poll through the one descriptor; the
    // token's stop, if it came already, wakes it at once.
    auto listener = runtime.cancel.listen([&] { wake->wake(); });
    std::stop_callback onToken(token.get_token(), [&] { wake->wake(); });
    // So does a service that ended or stays stopped: it would answer
    // nothing for the whole hour. The watch runs while the exchange does.
    auto watch = watch_service(service.child(), runtime.watch_timing(), [&] { wake->wake(); });
    if (!watch)
        return failed(watch.error());
    ExchangeEnd end = exchange(service, app, request, {wake->fd(), deadline, &clock});
    // Like the end of its output, the service's own end counts before a cancel.
    if (end.kind == ExchangeEnd::Kind::Canceled && (*watch)->found_lost())
        return failed(std::string(text::kEngineStoppedUnexpectedly));
    return end;
}

// The reply line's meaning for the caller.
[[nodiscard]] tl::expected<json, std::string> reply_result(const json& reply)
{
    if (reply.is_object()) {
        if (auto error = string_field(reply, "error"))
            return tl::make_unexpected(*error);
        if (auto result = reply.find("result"); result != reply.end())
            return *result;
    }
    return tl::make_unexpected(std::string(text::kNoResult));
}

// Starts the service into `process`, which holds none; fails with the
// shell's or the system's sentence.
tl::expected<void, std::string> start_into(
    std::optional<ServiceProcess>& process, const Runtime& runtime, const shell::AppHandle& app)
{
    auto launch = service_launch(app, runtime.program_override());
    if (!launch)
        return tl::make_unexpected(launch.error());
    auto started = start_service(*launch);
    if (!started)
        return tl::make_unexpected(started.error());
    process.emplace(std::move(*started));
    return {};
}

// Ends the service in `process` and forgets it: the next request starts a
// fresh one.
void end_service(std::optional<ServiceProcess>& process)
{
    ServiceProcess service = std::move(*process);
    process.reset();
    stop_service(std::move(service));
}

} // namespace

bool is_model_activity(std::string_view action)
{
    return action == "chat" || action == "load" || action == "speech" || action == "transcribe";
}

tl::expected<void, std::string> check_conversation_open(
    const ClosedConversations& closed, std::optional<std::string_view> conversationId)
{
    if (conversationId && closed.contains(*conversationId))
        return tl::make_unexpected(std::string(text::kConversationClosed));
    return {};
}


tl::expected<json, std::string> run_model_request(
    const ModelService& model, const shell::AppHandle& app, const json& request)
{
    Runtime& runtime = model.runtime;
    auto slot = runtime.try_take_process();
    if (!slot)
        return tl::make_unexpected(std::string(text::kModelBusy));
    auto& process = slot->process();
    if (!process) {
        if (auto started = start_into(process, runtime, app); !started)
            return tl::make_unexpected(started.error());
    }

    std::stop_source token;
    if (auto key = string_field(request, "audioRequestID"))
        runtime.set_running_request(Runtime::RunningRequest{*key, token});
    // Cleared however the request ends, before the process lock is released.
    struct ClearRunning {
        Runtime& runtime;
        ~ClearRunning() { runtime.set_running_request(std::nullopt); }
    } clearRunning{runtime};

    if (auto conversation = string_field(request, "conversationID")) {
        if (auto open = check_conversation_open(model.closed, *conversation); !open)
            return tl::make_unexpected(open.error());
    }

    ExchangeEnd end = exchange_with_cancel(runtime, *process, app, request, token);
    if (end.untaken) {
        // A fresh service takes it, once: a fresh one that ends in turn is
        // answered as any other.
        end_service(process);
        if (auto started = start_into(process, runtime, app); !started)
            return tl::make_unexpected(started.error());
        end = exchange_with_cancel(runtime, *process, app, request, token);
    }
    if (end.kind != ExchangeEnd::Kind::Reply || end.inputGone) {
        // A broken, cancelled or late exchange leaves the channel in an
        // unknown place: the next request starts a fresh service.
        end_service(process);
    } else {
        process->note_answered();
    }
    if (auto action = string_field(request, "action"); action && is_model_activity(*action))
        runtime.set_last_activity(runtime.clock().now());

    switch (end.kind) {
    case ExchangeEnd::Kind::Reply:
        return reply_result(end.reply);
    case ExchangeEnd::Kind::Failed:
        return tl::make_unexpected(std::move(end.failure));
    case ExchangeEnd::Kind::Canceled:
        return tl::make_unexpected(std::string(text::kModelCanceled));
    case ExchangeEnd::Kind::TimedOut:
        return tl::make_unexpected(std::string(text::kModelTimedOut));
    }
    return tl::make_unexpected(std::string(text::kNoResult));
}

} // namespace mirel_desktop_lib
