#include "src/notch/notch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "common/json/json_lines.h"
#include "src/notch/access.h"
#include "src/notch/reader.h"
#include "src/notch/text_field.h"
#include "src/notch/widget_child.h"
#include "src/notch/widget_watch.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::notch {

namespace {

using shell::AppHandle;

[[nodiscard]] tl::expected<void, std::string> start_child(const AppHandle& app, Notch& notch, ChannelState& state)
{
    if (state.widgetPlace) {
        if (auto allowed = state.widgetPlace(); !allowed)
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
    if (auto watching = keep_watching(app, notch, state); !watching)
        return watching;
    // The watch sleeps until something falls due: the first permission request makes the
    // widget's silence count, and a hold of the keyboard its hold.
    const auto& timings = notch.timings();
    auto pulse = std::make_shared<WidgetPulse>(
        *timings.clock, timings.silenceLimit, [wake = state.watch.wake] { wake->wake(); }, timings.holdLimit);
    std::shared_ptr<mirel::FileDescriptor> ended;
    std::shared_ptr<mirel::FileDescriptor> watchedOutput;
    if (auto notifier = child.endNotifier()) {
        ended = std::make_shared<mirel::FileDescriptor>(*notifier);
        // The watch's own view of the widget's output (-1: none).
        watchedOutput
            = std::make_shared<mirel::FileDescriptor>(::fcntl(child.standardOutput(), F_DUPFD_CLOEXEC, 0));
    }
    std::uint64_t start = ++state.starts;

    // The reader thread owns the read end from here on.
    int output = ::fcntl(child.standardOutput(), F_DUPFD_CLOEXEC, 0);
    if (output < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    child.closeStandardOutput();
    auto reading = notch.readers().start(
        [weakApp = std::weak_ptr<shell::App>(app), weakNotch = notch.weak_from_this(), output, pulse, start](
            int stopFd) { read_notch_output(weakApp, weakNotch, output, pulse, start, stopFd); });
    if (!reading) {
        // Without a reader nobody would hear the widget: do not keep it.
        ::close(output);
        return reading;
    }
    state.child = std::move(child);
    state.childStart = start;
    state.watch.ended = std::move(ended);
    state.watch.output = std::move(watchedOutput);
    state.watch.pulse = std::move(pulse);
    state.watch.judge.emplace(
        state.child->pid(), timings.readProgress, timings.silenceLimit, timings.longestStarvedSilence);
    // A start waiting for its pause has been overtaken: this widget's own end
    // decides what follows it.
    state.watch.restartDue.reset();
    return {};
}

struct LineWrite {
    enum class Kind { Written, Failed, Hung };
    Kind kind = Kind::Written;
    std::string error; // for Failed: the system's text
};

// Writes one whole line to the recorded child. A child that takes none of
// it within the write deadline is hung: it would hold every sender behind
// the lock, so it is stopped, and a line it got only part of dies with it.
LineWrite write_to_child(const NotchTimings& timings, ChannelState& state, std::string_view line)
{
    // A write to a child that has just ended fails with the broken-pipe
    // error (SIGPIPE is ignored); the record stays for the next poll.
    mirel::WaitLimits limits;
    limits.deadline = timings.clock->now() + timings.writeDeadline;
    limits.clock = timings.clock;
    auto written = mirel::writeAllUntil(state.child->standardInput(), line, limits);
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
    stop_widget(state);
    return {LineWrite::Kind::Hung, {}};
}

} // namespace

Notch::Notch(Made, NotchPeers peers, NotchTimings timings)
    : activity_(std::move(peers.activity))
    , access_(std::move(peers.access))
    , handlers_(std::move(peers.handlers))
    , timings_(timings)
{
    state_.widgetPlace = std::move(peers.widgetPlace);
}

tl::expected<void, std::string> start_widget(const AppHandle& app, Notch& notch, ChannelState& state)
{
    if (auto started = start_child(app, notch, state); !started)
        return started;
    std::vector<std::string> lines;
    if (state.configLine)
        lines.push_back(*state.configLine);
    // After the configuration, which tells the widget its agents and
    // whether it may open at all.
    auto remembered = notch.memory().restore();
    if (remembered.open || !remembered.waiting.empty()) {
        nlohmann::json restore
            = {{"type", "restore"}, {"open", remembered.open}, {"waiting", std::move(remembered.waiting)}};
        lines.push_back(mirel::toCompactJson(restore) + "\n");
    }
    for (auto& reply : remembered.replies)
        lines.push_back(std::move(reply));
    for (const auto& line : lines) {
        auto written = write_to_child(notch.timings(), state, line);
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

void stop_widget(ChannelState& state)
{
    if (!state.child)
        return;
    auto child = std::move(*state.child);
    state.child.reset();
    state.watch.forget_widget();
    child.kill();
    child.closeStandardInput();
}

std::filesystem::path installed_notch_program(const std::filesystem::path& resourceDirectory)
{
    // The folder above the resource folder as named, not where a link leads:
    // a resource folder reached through a link finds the programs beside it.
    return (resourceDirectory / "..").lexically_normal() / kNotchProgram;
}

std::filesystem::path notch_program_path(const std::filesystem::path& resourceDirectory)
{
    std::filesystem::path path = installed_notch_program(resourceDirectory);
    std::error_code error;
    if (std::filesystem::exists(path, error))
        return path;
    return installed_notch_program(MIREL_BUILD_RESOURCE_DIR);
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
            global_access::apply_config(notch.access(), message);
            message["appVersion"] = app->version();
        }
    }
    // Taken and released before the channel's lock: the two are never held
    // together.
    notch.activity().track(message);

    std::string line = mirel::toCompactJson(message);
    line.push_back('\n');
    // A widget that did not send the prompt gets it along with the reply,
    // so that its tab shows the question above the answer.
    auto answer = isReply ? notch.memory().with_prompt(message) : std::nullopt;
    std::string retold = answer ? mirel::toCompactJson(answer->reply) + "\n" : line;

    auto state = notch.hold();
    if (isConfig)
        state->configLine = line;
    if (state->child && state->child->poll()) {
        state->child.reset(); // exit collected; closes its input
        state->watch.forget_widget();
    }
    if (!state->child) {
        if (auto started = start_widget(app, notch, *state); !started)
            return started;
        if (isConfig)
            return {}; // the start handed it over first
    }
    bool askedHere = !answer || answer->askedBy == state->childStart;
    auto written = write_to_child(notch.timings(), *state, askedHere ? line : retold);
    switch (written.kind) {
    case LineWrite::Kind::Written:
        // Only a reply the widget got: one that failed reaches the page as
        // a failure, and the page answers the prompt with that sentence.
        // Kept with its prompt: a widget started later never saw it.
        if (isReply)
            notch.memory().reply_written(message, text_field(message, "tabId").value_or(""), std::move(retold));
        return {};
    case LineWrite::Kind::Failed:
        return tl::make_unexpected(std::move(written.error));
    case LineWrite::Kind::Hung:
        break;
    }
    // Stopped as hung: the user is left without a window as after a crash.
    if (restart_after_end(app, notch, *state))
        return tl::make_unexpected(std::string(sentences::kWidgetRestartedAfterHang));
    return tl::make_unexpected(std::string(sentences::kWidgetNotResponding));
}

tl::expected<void, std::string> run_on_notch_sender(Notch& notch, std::function<void()> work)
{
    return notch.post(std::move(work));
}

namespace {

void send_interrupted_reply(const AppHandle& app, Notch& notch, const activity::Activity::PendingPrompt& prompt)
{
    nlohmann::json reply = {{"type", "reply"}, {"id", prompt.id}};
    if (!prompt.tabId.is_null())
        reply["tabId"] = prompt.tabId;
    reply["text"] = sentences::kReplyInterrupted;
    reply["failed"] = true;
    reply["media"] = nlohmann::json::array();
    (void)run_on_notch_sender(
        notch, [app, &notch, reply = std::move(reply)] { (void)send_to_notch(app, notch, reply); });
}

} // namespace

std::vector<activity::Activity::PendingPrompt> fail_pending_prompts(const AppHandle& app, Notch& notch)
{
    auto prompts = notch.activity().take_pending_prompts(
        [&](const std::string& id) { return notch.prompt_for_the_page().holds(id); });
    for (const auto& prompt : prompts)
        send_interrupted_reply(app, notch, prompt);
    return prompts;
}

void fail_unheard_prompt(const AppHandle& app, Notch& notch, const nlohmann::json& prompt)
{
    auto id = text_field(prompt, "id");
    if (!id)
        return;
    if (auto pending = notch.activity().take_pending_prompt(*id))
        send_interrupted_reply(app, notch, *pending);
}

void keep_prompt_for_the_page(const AppHandle& app, Notch& notch, const nlohmann::json& prompt)
{
    auto id = text_field(prompt, "id");
    if (!id)
        return;
    const mirel::Clock& clock = *notch.timings().clock;
    auto& kept = notch.prompt_for_the_page();
    if (!kept.keep(prompt, clock.now() + kPromptWaitsForThePage)) {
        fail_unheard_prompt(app, notch, prompt);
        return;
    }
    // The page may have come back between its refusal and the keep.
    hand_kept_prompt_to_the_page(app, notch);
    // The wait holds neither the application nor the channel: the
    // application's end asks it to stop, and it ends with it.
    auto wait = [weakApp = std::weak_ptr<shell::App>(app), weakNotch = notch.weak_from_this(),
                    stop = app->tasks().stop_token(), id = *id] {
        auto heldNotch = weakNotch.lock();
        if (!heldNotch || !heldNotch->prompt_for_the_page().wait_until_due(id, *heldNotch->timings().clock, stop))
            return;
        auto due = heldNotch->prompt_for_the_page().take(id);
        if (auto heldApp = weakApp.lock(); due && heldApp)
            fail_unheard_prompt(heldApp, *heldNotch, *due);
    };
    if (app->tasks().spawn(std::move(wait), shell::TaskRuntime::Lane::Long))
        return;
    // Without its wait it would wait for good: answered now instead.
    if (auto taken = kept.take(*id))
        fail_unheard_prompt(app, notch, *taken);
}

void hand_kept_prompt_to_the_page(const AppHandle& app, Notch& notch)
{
    notch.prompt_for_the_page().hand_over([&](const nlohmann::json& prompt) {
        auto heard = app->emit_event("notch-event", prompt);
        return heard && *heard;
    });
}

void stop_notch_helper(Notch& notch)
{
    auto state = notch.hold();
    stop_widget(*state);
    // Stopped on purpose: whoever stopped it decides what follows, also
    // when a start was waiting for its pause.
    state->watch.restartDue.reset();
}

} // namespace mirel_desktop_lib::notch
