#include "src/notch/notch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "common/json/json_lines.h"
#include "src/notch/access.h"
#include "src/notch/reader.h"
#include "src/sentences.h"
#include "src/updates/activity.h"

namespace mirel_desktop_lib::notch {

namespace {

using mirel::shell::AppHandle;

tl::expected<void, std::string> startChild(const AppHandle& app, Notch& notch)
{
    if (notch.widgetPlace) {
        if (auto allowed = notch.widgetPlace(); !allowed)
            return allowed;
    }
    auto resources = app->resourceDirectory();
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
        return tl::make_unexpected(std::string(mirel::sentences::kMissingWidgetInput));
    if (child.standardOutput() < 0)
        return tl::make_unexpected(std::string(mirel::sentences::kMissingWidgetOutput));
    // Our end only: a write waits for room in a full pipe with a deadline
    // instead of blocking for as long as the widget does not read.
    int flags = ::fcntl(child.standardInput(), F_GETFL);
    if (flags < 0 || ::fcntl(child.standardInput(), F_SETFL, flags | O_NONBLOCK) < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));

    // The reader thread owns the read end from here on.
    int output = ::fcntl(child.standardOutput(), F_DUPFD_CLOEXEC, 0);
    if (output < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    child.closeStandardOutput();
    try {
        std::thread(read_notch_output, app, output).detach();
    } catch (const std::system_error& error) {
        // Without a reader nobody would hear the widget: do not keep it.
        ::close(output);
        return tl::make_unexpected(std::string(error.what()));
    }
    notch.child = std::move(child);
    return {};
}

// Takes the record out, kills the child and reaps it; its reader then sees
// the end of its output. The caller holds the lock.
void stopChild(Notch& notch)
{
    if (!notch.child)
        return;
    auto child = std::move(*notch.child);
    notch.child.reset();
    child.kill();
    child.closeStandardInput();
}

} // namespace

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
    if (message.is_object()) {
        auto type = message.find("type");
        if (type != message.end() && type->is_string() && type->get_ref<const std::string&>() == "config") {
            global_access::apply_config(app->state<global_access::Access>(), message);
            message["appVersion"] = app->version();
        }
    }
    // Taken and released before the Notch lock: the two are never held together.
    updates::track_activity(app, message);

    std::string line = mirel::toCompactJson(message);
    line.push_back('\n');

    std::lock_guard lock(notch.mutex);
    if (notch.child && notch.child->poll())
        notch.child.reset(); // exit collected; closes its input
    if (!notch.child) {
        if (auto started = startChild(app, notch); !started)
            return started;
    }
    // A write to a child that has just ended fails with the broken-pipe
    // error (SIGPIPE is ignored); the record stays for the next poll.
    mirel::WaitLimits limits;
    limits.deadline = std::chrono::steady_clock::now() + notch.writeDeadline;
    auto written = mirel::writeAllUntil(notch.child->standardInput(), line, limits);
    switch (written.kind) {
    case mirel::WriteOutcome::Kind::Written:
        return {};
    case mirel::WriteOutcome::Kind::Error:
        return tl::make_unexpected(std::move(written.error));
    case mirel::WriteOutcome::Kind::TimedOut:
    case mirel::WriteOutcome::Kind::Interrupted:
        break;
    }
    // Hung: it would hold every sender behind this lock. A line it got only
    // part of dies with it, so the next widget starts on a clean line.
    stopChild(notch);
    return tl::make_unexpected(std::string(mirel::sentences::kWidgetNotResponding));
}

tl::expected<void, std::string> run_on_notch_sender(const AppHandle& app, std::function<void()> work)
{
    return app->state<Notch>().sender.post(std::move(work));
}

namespace {

void send_interrupted_reply(const AppHandle& app, const updates::Activity::PendingPrompt& prompt)
{
    nlohmann::json reply = {{"type", "reply"}, {"id", prompt.id}};
    if (!prompt.tabId.is_null())
        reply["tabId"] = prompt.tabId;
    reply["text"] = mirel::sentences::kReplyInterrupted;
    reply["failed"] = true;
    reply["media"] = nlohmann::json::array();
    (void)run_on_notch_sender(app, [app, reply = std::move(reply)] {
        (void)send_to_notch(app, app->state<Notch>(), reply);
    });
}

} // namespace

void fail_pending_prompts(const AppHandle& app)
{
    for (const auto& prompt : app->state<updates::Activity>().takePendingPrompts())
        send_interrupted_reply(app, prompt);
}

void fail_unheard_prompt(const AppHandle& app, const nlohmann::json& prompt)
{
    auto id = prompt.find("id");
    if (id == prompt.end() || !id->is_string())
        return;
    if (auto pending = app->state<updates::Activity>().takePendingPrompt(id->get<std::string>()))
        send_interrupted_reply(app, *pending);
}

void stop_notch_helper(const AppHandle& app)
{
    auto& notch = app->state<Notch>();
    std::lock_guard lock(notch.mutex);
    stopChild(notch);
}

void exit_app(const AppHandle& app)
{
    app->exit(0);
}

tl::expected<bool, std::string> emit_event(const AppHandle& app, std::string_view name, const nlohmann::json& payload)
{
    return app->emitEvent(name, payload);
}

} // namespace mirel_desktop_lib::notch
