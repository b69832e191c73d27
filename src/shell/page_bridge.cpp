#include "src/shell/page_bridge.h"

#include <memory>
#include <unistd.h>

#include "common/text/utf8.h"
#include "src/sentences.h"
#include "src/shell/bridge_protocol.h"
#include "src/shell/bridge_request_id.h"

namespace mirel_desktop_lib::shell {

namespace {

// Counts one command as unanswered from the moment it is read until it is
// answered, or until its resolver is gone without an answer (a task that
// failed), so the wait at the end of input can never hang on it.
template <typename Count>
class Ticket {
public:
    explicit Ticket(std::shared_ptr<Count> count)
        : count_(std::move(count))
    {
        std::lock_guard lock(count_->mutex);
        ++count_->count;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { answered(); }

    void answered()
    {
        std::lock_guard lock(count_->mutex);
        if (done_)
            return;
        done_ = true;
        --count_->count;
        count_->changed.notify_all();
    }

private:
    std::shared_ptr<Count> count_;
    bool done_ = false;
};

} // namespace

StdioPageBridge::StdioPageBridge(int input, int output)
    : input_(input)
    , writer_(std::make_shared<mirel::LineWriter>(output))
{
    // Without it the reader is still stopped at the end of input; only a
    // bridge ended while its input stays open would wait for that.
    if (auto created = mirel::WakeFd::create())
        ending_.emplace(std::move(*created));
}

StdioPageBridge::~StdioPageBridge()
{
    reader_.request_stop();
    if (ending_)
        ending_->wake();
    if (reader_.joinable())
        reader_.join();
}

void StdioPageBridge::start(ShellPort& port)
{
    reader_ = std::jthread([this, &port](std::stop_token stop) { read(stop, port); });
}

void StdioPageBridge::read(std::stop_token stop, ShellPort& port)
{
    // A line too long to hold is still read for its id as it streams
    // past, so that its caller gets a refusal instead of silence.
    BridgeRequestId skippedId;
    mirel::LineReader::Options options{
        64 * 1024, kMaxLineBytes, [&skippedId](std::string_view bytes) { skippedId.feed(bytes); }};
    mirel::LineReader reader(input_, options);
    mirel::WaitLimits limits;
    limits.interruptFd = ending_ ? ending_->fd() : -1;
    while (!stop.stop_requested()) {
        auto next = reader.next(limits);
        if (next.kind == mirel::LineReader::Kind::Line) {
            handle_line(port, next.text);
            continue;
        }
        if (next.kind == mirel::LineReader::Kind::TooLong) {
            refuse(skippedId.id(), sentences::invalid_bridge_request("line too long"));
            skippedId = BridgeRequestId();
            continue;
        }
        break;
    }
    if (stop.stop_requested())
        return;
    // A script that pipes its requests in and then closes its end still
    // gets every answer.
    if (wait_for_answers(stop))
        port.page_input_ended();
}

void StdioPageBridge::handle_line(ShellPort& port, std::string_view line)
{
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return;
    auto request = parse_bridge_line(line);
    if (!request) {
        refuse(request.error().id, request.error().message);
        return;
    }
    if (auto* invoke = std::get_if<BridgeInvoke>(&*request)) {
        nlohmann::json id = invoke->id;
        auto ticket = std::make_shared<Ticket<Unanswered>>(unanswered_);
        Resolver resolver(
            [writer = writer_, id, ticket](Answer answer) {
                (void)writer->sendRaw(answer ? bridge_resolve_line(id, *answer) : bridge_reject_line(id, answer.error()));
                ticket->answered();
            },
            [writer = writer_, id, ticket](const nlohmann::ordered_json& value) {
                (void)writer->sendRaw(bridge_resolve_ordered_line(id, value));
                ticket->answered();
            });
        port.invoke({std::move(invoke->command), std::move(invoke->args), std::move(invoke->window), resolver});
    } else if (auto* menu = std::get_if<BridgeMenu>(&*request)) {
        port.choose_menu_item(std::move(menu->item));
    } else if (auto* close = std::get_if<BridgeClose>(&*request)) {
        port.request_close(std::move(close->window));
    }
}

void StdioPageBridge::wait_for_answers()
{
    (void)wait_for_answers(std::stop_token());
}

bool StdioPageBridge::wait_for_answers(std::stop_token stop)
{
    std::unique_lock lock(unanswered_->mutex);
    return unanswered_->changed.wait(lock, stop, [this] { return unanswered_->count == 0; });
}

bool StdioPageBridge::deliver_event(std::string_view name, const nlohmann::json& payload)
{
    (void)writer_->sendRaw(bridge_event_line(name, payload));
    return true;
}

void StdioPageBridge::refuse(const std::optional<nlohmann::json>& id, std::string_view message)
{
    if (id)
        (void)writer_->sendRaw(bridge_reject_line(*id, message));
    else
        note(message);
}

void StdioPageBridge::note(std::string_view message)
{
    (void)mirel::writeAll(STDERR_FILENO, mirel::replaceInvalidUtf8(message) + "\n");
}

} // namespace mirel_desktop_lib::shell
