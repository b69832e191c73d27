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
    return mirel::writeAll(notch.child->standardInput(), line);
}

void stop_notch_helper(const AppHandle& app)
{
    auto& notch = app->state<Notch>();
    std::lock_guard lock(notch.mutex);
    if (!notch.child)
        return;
    auto child = std::move(*notch.child);
    notch.child.reset();
    child.kill();
    child.closeStandardInput();
}

void exit_app(const AppHandle& app)
{
    app->exit(0);
}

tl::expected<void, std::string> emit_event(const AppHandle& app, std::string_view name, const nlohmann::json& payload)
{
    return app->emitEvent(name, payload);
}

} // namespace mirel_desktop_lib::notch
