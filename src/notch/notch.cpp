#include "src/notch/notch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "common/json/json_lines.h"
#include "src/activity/activity.h"
#include "src/notch/access.h"
#include "src/notch/reader.h"
#include "src/notch/widget_child.h"
#include "src/notch/widget_watch.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::notch {

namespace {

using shell::AppHandle;

[[nodiscard]] tl::expected<void, std::string> start_child(const AppHandle& app, Notch& notch)
{
    if (notch.widgetPlace) {
        if (auto allowed = notch.widgetPlace(); !allowed)
            return allowed;
    }
    auto resources = app->resource_directory();
    if (!resources)
        return tl::make_unexpected(resources.error());

    mirel::SpawnOptions options;
    options.executable = notch_program_path(*resources);
    options.standardInput = mirel::StdioMode::Pipe;
    options.standardOutput = mirel::StdioMode::Pipe;
    options.standardError = mirel::StdioMode::Inherit;
    // Our ends of the pipes are close-on-exec, so no later child of ours
    // holds the widget's input open after the widget has ended.
    auto started = mirel::Process::spawn(options);
    if (!started)
        return tl::make_unexpected(started.error());
    mirel::Process child = std::move(*started);
    if (child.standardInput() < 0)
        return tl::make_unexpected(std::string(sentences::kMissingWidgetInput));
    if (child.standardOutput() < 0)
        return tl::make_unexpected(std::string(sentences::kMissingWidgetOutput));
    // Our end only: a write waits for room in a full pipe with a deadline
    // instead of blocking for as long as the widget does not read.
    int flags = ::fcntl(child.standardInput(), F_GETFL);
    if (flags < 0 || ::fcntl(child.standardInput(), F_SETFL, flags | O_NONBLOCK) < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));

    // The end of its output is no sign of its end: a program it opened may
    // hold that pipe for longer. The process itself is watched. Where the
    // system cannot name a process by a descriptor, the next send finds an
    // ended widget instead.
    if (auto watching = keep_watching(app, notch); !watching)
        return watching;
    // The watch sleeps until something falls due: the first tick makes the
    // widget's silence count.
    auto pulse = std::make_shared<WidgetPulse>(
        *notch.clock, notch.silenceLimit, [wake = notch.watch.wake] { wake->wake(); });
    std::shared_ptr<mirel::FileDescriptor> ended;
    std::shared_ptr<mirel::FileDescriptor> watchedOutput;
    if (auto notifier = child.endNotifier()) {
        ended = std::make_shared<mirel::FileDescriptor>(*notifier);
        // The watch's own view of the widget's output (-1: none).
        watchedOutput
            = std::make_shared<mirel::FileDescriptor>(::fcntl(child.standardOutput(), F_DUPFD_CLOEXEC, 0));
    }
    std::uint64_t start = ++notch.starts;

    // The reader thread owns the read end from here on.
    int output = ::fcntl(child.standardOutput(), F_DUPFD_CLOEXEC, 0);
    if (output < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    child.closeStandardOutput();
    auto reading = notch.readers.start(
        [weak = std::weak_ptr<shell::App>(app), output, pulse, start](int stopFd) {
            read_notch_output(weak, output, pulse, start, stopFd);
        });
    if (!reading) {
        // Without a reader nobody would hear the widget: do not keep it.
        ::close(output);
        return reading;
    }
    notch.child = std::move(child);
    notch.childStart = start;
    notch.watch.ended = std::move(ended);
    notch.watch.output = std::move(watchedOutput);
    notch.watch.pulse = std::move(pulse);
    // A start waiting for its pause has been overtaken: this widget's own end
    // decides what follows it.
    notch.watch.restartDue.reset();
    return {};
}

// The "tabId" of a message; empty when it has no text one.
std::string tab_of(const nlohmann::json& message)
{
    auto tabId = message.find("tabId");
    return tabId != message.end() && tabId->is_string() ? tabId->get<std::string>() : std::string();
}

struct LineWrite {
    enum class Kind { Written, Failed, Hung };
    Kind kind = Kind::Written;
    std::string error; // for Failed: the system's text
};

// Writes one whole line to the recorded child. A child that takes none of
// it within the write deadline is hung: it would hold every sender behind
// the lock, so it is stopped, and a line it got only part of dies with it.
LineWrite write_to_child(Notch& notch, std::string_view line)
{
    // A write to a child that has just ended fails with the broken-pipe
    // error (SIGPIPE is ignored); the record stays for the next poll.
    mirel::WaitLimits limits;
    limits.deadline = notch.clock->now() + notch.writeDeadline;
    limits.clock = notch.clock;
    auto written = mirel::writeAllUntil(notch.child->standardInput(), line, limits);
    switch (written.kind) {
    case mirel::WriteOutcome::Kind::Written:
        return {};
    case mirel::WriteOutcome::Kind::Error:
    case mirel::WriteOutcome::Kind::ReaderGone:
        return {LineWrite::Kind::Failed, std::move(written.error)};
    case mirel::WriteOutcome::Kind::TimedOut:
    case mirel::WriteOutcome::Kind::Interrupted:
        break;
    }
    stop_widget(notch);
    return {LineWrite::Kind::Hung, {}};
}

} // namespace

tl::expected<void, std::string> start_widget(const AppHandle& app, Notch& notch)
{
    if (auto started = start_child(app, notch); !started)
        return started;
    std::vector<std::string> lines;
    if (notch.configLine)
        lines.push_back(*notch.configLine);
    // After the configuration, which tells the widget its agents and
    // whether it may open at all.
    nlohmann::json restore
        = {{"type", "restore"}, {"open", notch.record.open()}, {"waiting", notch.askedPrompts.waiting()}};
    if (restore["open"] == true || !restore["waiting"].empty())
        lines.push_back(mirel::toCompactJson(restore) + "\n");
    auto closed = [&](const std::string& tabId) { return notch.record.closed(tabId); };
    for (auto& reply : notch.lastReplies.kept(closed))
        lines.push_back(std::move(reply));
    for (const auto& line : lines) {
        auto written = write_to_child(notch, line);
        switch (written.kind) {
        case LineWrite::Kind::Written:
            continue;
        case LineWrite::Kind::Failed:
            return tl::make_unexpected(std::move(written.error));
        case LineWrite::Kind::Hung:
            break;
        }
        return tl::make_unexpected(std::string(sentences::kWidgetNotResponding));
    }
    return {};
}

void stop_widget(Notch& notch)
{
    if (!notch.child)
        return;
    auto child = std::move(*notch.child);
    notch.child.reset();
    notch.watch.forget_widget();
    child.kill();
    child.closeStandardInput();
}

std::filesystem::path notch_program_path(const std::filesystem::path& resourceDirectory)
{
    std::filesystem::path path = resourceDirectory / kNotchProgram;
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return path;
    return std::filesystem::path(MIREL_BUILD_RESOURCE_DIR) / kNotchProgram;
}

tl::expected<void, std::string> send_to_notch(const AppHandle& app, Notch& notch, nlohmann::json message)
{
    bool isConfig = false;
    bool isReply = false;
    if (message.is_object()) {
        auto type = message.find("type");
        bool typed = type != message.end() && type->is_string();
        isConfig = typed && type->get_ref<const std::string&>() == "config";
        isReply = typed && type->get_ref<const std::string&>() == "reply";
        if (isConfig) {
            global_access::apply_config(app->state<global_access::Access>(), message);
            message["appVersion"] = app->version();
        }
    }
    // Taken and released before the Notch lock: the two are never held together.
    activity::track_activity(app, message);

    std::string line = mirel::toCompactJson(message);
    line.push_back('\n');
    // A widget that did not send the prompt gets it along with the reply,
    // so that its tab shows the question above the answer.
    auto answer = isReply ? notch.askedPrompts.with_prompt(message) : std::nullopt;
    std::string retold = answer ? mirel::toCompactJson(answer->reply) + "\n" : line;

    std::lock_guard lock(notch.mutex);
    if (isConfig)
        notch.configLine = line;
    if (notch.child && notch.child->poll()) {
        notch.child.reset(); // exit collected; closes its input
        notch.watch.forget_widget();
    }
    if (!notch.child) {
        if (auto started = start_widget(app, notch); !started)
            return started;
        if (isConfig)
            return {}; // the start handed it over first
    }
    bool askedHere = !answer || answer->askedBy == notch.childStart;
    auto written = write_to_child(notch, askedHere ? line : retold);
    switch (written.kind) {
    case LineWrite::Kind::Written:
        // Only a reply the widget got: one that failed reaches the page as
        // a failure, and the page answers the prompt with that sentence.
        // Kept with its prompt: a widget started later never saw it.
        if (isReply) {
            notch.lastReplies.written(tab_of(message), std::move(retold));
            notch.askedPrompts.answered(message);
        }
        return {};
    case LineWrite::Kind::Failed:
        return tl::make_unexpected(std::move(written.error));
    case LineWrite::Kind::Hung:
        break;
    }
    // Stopped as hung: the user is left without a window as after a crash.
    if (restart_after_end(app, notch))
        return tl::make_unexpected(std::string(sentences::kWidgetRestartedAfterHang));
    return tl::make_unexpected(std::string(sentences::kWidgetNotResponding));
}

tl::expected<void, std::string> run_on_notch_sender(const AppHandle& app, std::function<void()> work)
{
    return app->state<Notch>().sender.post(std::move(work));
}

namespace {

void send_interrupted_reply(const AppHandle& app, const activity::Activity::PendingPrompt& prompt)
{
    nlohmann::json reply = {{"type", "reply"}, {"id", prompt.id}};
    if (!prompt.tabId.is_null())
        reply["tabId"] = prompt.tabId;
    reply["text"] = sentences::kReplyInterrupted;
    reply["failed"] = true;
    reply["media"] = nlohmann::json::array();
    (void)run_on_notch_sender(app, [app, reply = std::move(reply)] {
        (void)send_to_notch(app, app->state<Notch>(), reply);
    });
}

} // namespace

void fail_pending_prompts(const AppHandle& app)
{
    for (const auto& prompt : app->state<activity::Activity>().take_pending_prompts())
        send_interrupted_reply(app, prompt);
}

void fail_unheard_prompt(const AppHandle& app, const nlohmann::json& prompt)
{
    auto id = prompt.find("id");
    if (id == prompt.end() || !id->is_string())
        return;
    if (auto pending = app->state<activity::Activity>().take_pending_prompt(id->get<std::string>()))
        send_interrupted_reply(app, *pending);
}

void stop_notch_helper(const AppHandle& app)
{
    auto& notch = app->state<Notch>();
    std::lock_guard lock(notch.mutex);
    stop_widget(notch);
    // Stopped on purpose: whoever stopped it decides what follows, also
    // when a start was waiting for its pause.
    notch.watch.restartDue.reset();
}

} // namespace mirel_desktop_lib::notch
