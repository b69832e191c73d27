#include "src/model_service/service_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>

#include "src/sentences.h"

namespace mirel_desktop_lib {

ServiceProcess::ServiceProcess(mirel::Process child)
    : child_(std::move(child))
    , reader_(child_.standardOutput(), {.chunkBytes = kServiceReadChunkBytes})
{
}

std::filesystem::path helper_path(const std::filesystem::path& executable)
{
    return executable.parent_path() / "mirel-llama";
}

tl::expected<ServiceLaunch, std::string> service_launch(
    const shell::AppHandle& app, const std::optional<std::filesystem::path>& programOverride)
{
    auto resources = app->resource_directory();
    if (!resources)
        return tl::make_unexpected(resources.error());
    std::filesystem::path program;
    if (programOverride) {
        program = *programOverride;
    } else {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return tl::make_unexpected(error.message());
        program = helper_path(self);
    }
    auto data = app->data_directory();
    if (!data)
        return tl::make_unexpected(data.error());
    return ServiceLaunch{program, *data / "models", *resources / "runtime"};
}

tl::expected<ServiceProcess, std::string> start_service(const ServiceLaunch& launch)
{
    std::error_code error;
    std::filesystem::create_directories(launch.modelsFolder, error);
    if (error)
        return tl::make_unexpected(error.message());

    mirel::SpawnOptions options;
    options.executable = launch.program;
    options.arguments = {launch.modelsFolder.string(), (launch.runtimeFolder / "catalog.json").string()};
    options.workingDirectory = launch.runtimeFolder;
    options.standardInput = mirel::StdioMode::Pipe;
    options.standardOutput = mirel::StdioMode::Pipe;
    options.standardError = mirel::StdioMode::Inherit;
    // No parent-death signal: it would follow the task thread that starts
    // the service, and the service outlives the request. mirel-llama watches
    // its parent process itself.
    auto started = mirel::Process::spawn(options);
    if (!started)
        return tl::make_unexpected(sentences::could_not_start_engine(started.error()));
    if (started->standardInput() < 0)
        return tl::make_unexpected(std::string(sentences::kNoModelInput));
    if (started->standardOutput() < 0)
        return tl::make_unexpected(std::string(sentences::kNoModelOutput));
    // Our end of the input pipe only: a request waiting for room in a full
    // pipe must still see a cancel or its deadline.
    int flags = ::fcntl(started->standardInput(), F_GETFL);
    if (flags < 0 || ::fcntl(started->standardInput(), F_SETFL, flags | O_NONBLOCK) < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    return ServiceProcess(std::move(*started));
}

void stop_service(ServiceProcess service)
{
    // Process::kill sends nothing to a child already reaped, then waits.
    service.child().kill();
}

} // namespace mirel_desktop_lib
