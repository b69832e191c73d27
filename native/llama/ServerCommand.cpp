/*
 * Builds what is needed to launch the local inference server: the program file to run from a
 * folder, its argument vector, the environment pairs to set, and a loopback TCP port chosen by the
 * system. The functions share no state. serverArguments takes the port that reserveLoopbackPort
 * can supply. A model without weights stops the command with a sentence, not an exception.
 */
#include "native/llama/ServerCommand.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

// The name release packaging gives the server built for this machine.
#if defined(__aarch64__)
constexpr const char* kFallbackServerName = "llama-server-aarch64-unknown-linux-gnu";
#else
constexpr const char* kFallbackServerName = "llama-server-x86_64-unknown-linux-gnu";
#endif

} // namespace

std::filesystem::path serverExecutable(const std::filesystem::path& folder)
{
    auto primary = folder / "llama-server";
    // The preferred name must be executable (X_OK), but the fallback only has to exist (F_OK). So
    // a "llama-server" without its exec bit loses to a fallback that is present.
    if (::access(primary.c_str(), X_OK) == 0)
        return primary;
    auto fallback = folder / kFallbackServerName;
    if (::access(fallback.c_str(), F_OK) == 0)
        return fallback;
    // With neither there, the launch error names the program a user is
    // told to place, not the packaging name they never heard of.
    return primary;
}

tl::expected<std::vector<std::string>, std::string> serverArguments(
    const Model& model, const std::filesystem::path& folder, int port, std::int64_t contextSize)
{
    const ModelFile* weights = model.weightsFile();
    if (!weights)
        return tl::make_unexpected(std::string(sentences::kMissingWeights));
    // The host is always loopback, and the numbers are written as decimal text. For example, port
    // 4242 and context 16384 become "--port", "4242" and "--ctx-size", "16384".
    std::vector<std::string> arguments{"-m", (folder / weights->path).string(), "--host", "127.0.0.1", "--port",
        std::to_string(port), "--no-webui", "--ctx-size", std::to_string(contextSize), "--parallel", "1",
        "--reasoning", "off", "--no-context-shift"};
    // Appended after the fixed arguments, so the projector pair is always the last two entries.
    if (const ModelFile* projector = model.projectorFile()) {
        arguments.push_back("--mmproj");
        arguments.push_back((folder / projector->path).string());
    }
    return arguments;
}

std::vector<std::pair<std::string, std::string>> serverEnvironment(const std::string& token, int parentPid)
{
    return {{"LLAMA_API_KEY", token}, {"MIREL_PARENT_PID", std::to_string(parentPid)}};
}

tl::expected<int, std::string> reserveLoopbackPort()
{
    auto failure = tl::make_unexpected(std::string(sentences::kNoLocalPort));
    // SOCK_CLOEXEC keeps this probe socket from being inherited by a process spawned at the same
    // moment.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then writes the chosen port back into
    // `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    // A failed bind, a failed lookup or a port still reading 0 all give the same kNoLocalPort
    // sentence.
    if (!ok || ntohs(address.sin_port) == 0)
        return failure;
    return static_cast<int>(ntohs(address.sin_port));
}

} // namespace mirel::llama
