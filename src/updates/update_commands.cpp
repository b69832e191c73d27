#include "src/updates/update_commands.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "common/failure.h"
#include "common/paths/paths.h"
#include "src/activity/activity.h"
#include "src/notch/notch.h"
#include "src/sentences.h"
#include "src/shell/after_loop.h"
#include "src/shell/app.h"
#include "src/updates/updater.h"
#include "src/updates/updates.h"

namespace mirel_desktop_lib::updates {

using activity::Activity;
using mirel::fail;

namespace {

using shell::Answer;
using shell::CommandCall;
namespace sentences = mirel_desktop_lib::sentences;

constexpr std::chrono::seconds kCheckTimeout{20};
constexpr std::chrono::seconds kDownloadTimeout{600};
// Inside the cache folder: a package is only kept until it is installed.
constexpr const char* kPackageFolder = "updates";

// The caller's window and the try-lock, the two gates every command passes
// first; the lock stays held until the command ends.
[[nodiscard]] tl::expected<std::unique_lock<std::mutex>, std::string> enter(const CommandCall& call, Updates& state)
{
    if (call.window != "main" && call.window != "settings")
        return fail(sentences::kUpdatesInSettings);
    std::unique_lock lock(state.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return fail(sentences::kUpdateAlreadyRunning);
    return lock;
}

nlohmann::json status_of(const shell::App& app, const Updates& state)
{
    nlohmann::json version = nullptr;
    nlohmann::json notes = nullptr;
    if (state.update) {
        version = state.update->version;
        if (state.update->notes)
            notes = *state.update->notes;
    }
    return {{"currentVersion", app.version()}, {"version", version}, {"notes", notes},
        {"ready", state.package.has_value()}};
}

[[nodiscard]] tl::expected<updates::UpdateChecker, std::string> build_checker(const shell::App& app)
{
    return updates::UpdateChecker::build(app.context().updater, app.version(), kCheckTimeout);
}

// The running program's own arguments, to start its successor with.
std::vector<std::string> own_arguments()
{
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace

Answer update_check(const UpdateRoom& room, const CommandCall& call)
{
    auto& state = room.updates;
    auto lock = enter(call, state);
    if (!lock)
        return tl::make_unexpected(lock.error());
    if (!state.package) {
        auto checker = build_checker(*call.app);
        if (!checker)
            return tl::make_unexpected(checker.error());
        auto checked = checker->check();
        if (!checked)
            return tl::make_unexpected(std::string(sentences::kCouldNotCheckPrefix) + checked.error());
        state.update = std::move(*checked);
    }
    return status_of(*call.app, state);
}

Answer update_download(const UpdateRoom& room, const CommandCall& call)
{
    auto& state = room.updates;
    auto lock = enter(call, state);
    if (!lock)
        return tl::make_unexpected(lock.error());
    if (state.package)
        return nullptr;
    if (!state.update)
        return fail(sentences::kCheckFirst);
    // Said before a package is fetched that could not be installed.
    if (auto installFolder = mirel::paths::executableDirectory()) {
        if (auto here = updates::updatable_here(*installFolder); !here)
            return tl::make_unexpected(here.error());
    }
    auto checker = build_checker(*call.app);
    if (!checker)
        return tl::make_unexpected(std::string(sentences::kCouldNotDownloadPrefix) + checker.error());

    auto cache = call.app->cache_directory();
    if (!cache)
        return tl::make_unexpected(std::string(sentences::kCouldNotDownloadPrefix) + cache.error());

    updates::UpdateRelease release = *state.update;
    release.downloadTimeout = kDownloadTimeout;
    std::int64_t received = 0;
    auto onChunk = [&](std::size_t chunk, std::optional<std::int64_t> total) {
        received += static_cast<std::int64_t>(chunk);
        nlohmann::json payload = {{"received", received}, {"total", total ? nlohmann::json(*total) : nlohmann::json()}};
        (void)call.app->emit_event("update-progress", payload);
    };
    auto package = checker->download(release, *cache / kPackageFolder, onChunk);
    if (!package)
        return tl::make_unexpected(std::string(sentences::kCouldNotDownloadPrefix) + package.error());
    state.package = std::move(*package);
    return nullptr;
}

Answer update_install(const UpdateRoom& room, const CommandCall& call)
{
    auto& state = room.updates;
    auto lock = enter(call, state);
    if (!lock)
        return tl::make_unexpected(lock.error());
    if (!state.update || !state.package)
        return fail(sentences::kDownloadFirst);

    auto& activity = room.activity;
    auto activityLock = activity.lock();
    if (activity.locked_state(activityLock).in_progress())
        return fail(sentences::kFinishBeforeRestart);

    auto installFolder = mirel::paths::executableDirectory();
    if (!installFolder)
        return tl::make_unexpected(std::string(sentences::kCouldNotInstallPrefix) + installFolder.error());
    if (auto installed = updates::install_package(state.package->path(), *installFolder); !installed)
        return tl::make_unexpected(std::string(sentences::kCouldNotInstallPrefix) + installed.error());
    // Unpacked into its place: the file would only take room in the cache,
    // since the restart leaves no process to remove it.
    state.package->remove();

    notch::stop_notch_helper(room.notch);
    activityLock.unlock();
    auto arguments = own_arguments();
    if (arguments.empty())
        arguments.push_back("mirel-desktop");
    // The restart waits for the loop to end, so that what the page wrote to
    // its storage in its last moments reaches the disk first. When the new
    // version is in place but cannot be started, the program ends anyway so
    // that the next start runs it.
    shell::run_after_loop([executable = *installFolder / "mirel-desktop", arguments] {
        std::string why = updates::restart_into(executable, arguments);
        std::fprintf(stderr, "%s\n", why.c_str());
    });
    call.app->exit(0);
    // Nothing is answered: the page goes away with this process.
    for (;;)
        ::pause();
}

} // namespace mirel_desktop_lib::updates
