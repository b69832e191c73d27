#pragma once
// One started mirel-llama: the child, the write end of its input and a line
// reader over its output. The child is killed and reaped when the record is
// dropped without having been stopped.

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "common/json/json_lines.h"
#include "common/process/process.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

// The service's output is read through this much at a time; lines may be longer.
inline constexpr std::size_t kServiceReadChunkBytes = 8192;

class ServiceProcess {
public:
    explicit ServiceProcess(mirel::Process child);

    mirel::Process& child() { return child_; }
    int input() const { return child_.standardInput(); }
    mirel::LineReader& output() { return reader_; }

    // Whether it has given a reply line. Until then, what it writes answers
    // the request that started it (a start it cannot make is one error
    // line); after, it writes nothing unasked.
    bool answered() const { return answered_; }
    void note_answered() { answered_ = true; }

private:
    mirel::Process child_;
    mirel::LineReader reader_;
    bool answered_ = false;
};

// The service program beside an executable: its last component replaced by
// "mirel-llama".
std::filesystem::path helper_path(const std::filesystem::path& executable);

// Where the service is started from and what it is handed.
struct ServiceLaunch {
    std::filesystem::path program;
    std::filesystem::path modelsFolder;
    std::filesystem::path runtimeFolder;
};

// The standard launch: the program beside the running desktop executable (or
// `programOverride`), the resource folder's "runtime", the models folder in
// the application data folder. Fails with the shell's or the system's text.
[[nodiscard]] tl::expected<ServiceLaunch, std::string> service_launch(
    const shell::AppHandle& app, const std::optional<std::filesystem::path>& programOverride);

// Creates the models folder and starts the service with its two arguments,
// standard input and output piped and standard error inherited.
[[nodiscard]] tl::expected<ServiceProcess, std::string> start_service(const ServiceLaunch& launch);

// SIGKILL when still running, then reaped; the record's pipes close with it.
void stop_service(ServiceProcess service);

} // namespace mirel_desktop_lib
