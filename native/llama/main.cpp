// mirel-llama: the local model service. Reads one JSON request per line on
// standard input and answers each with zero or more progress lines and then
// exactly one {"result":…} or {"error":…} line.

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unistd.h>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "common/process/parent_watch.h"
#include "native/llama/CatalogSource.h"
#include "native/llama/Output.h"
#include "native/llama/RemoteCatalog.h"
#include "native/llama/Request.h"
#include "native/llama/RequestRouter.h"
#include "native/llama/Sentences.h"
#include "native/llama/StoredFile.h"

namespace {

using namespace mirel;
using namespace mirel::llama;

constexpr std::size_t kMaxRequestBytes = 44'000'000;

void sendError(const std::string& description)
{
    Output::shared().send({{"error", description}});
}

void serve(RequestRouter& router)
{
    LineReader reader(STDIN_FILENO, {.chunkBytes = 1 << 20, .maxLineBytes = kMaxRequestBytes});
    for (;;) {
        // A server that ends between requests is reaped as it ends, not
        // left a zombie until the next request.
        auto line = reader.next({.interruptFd = router.server().endDescriptor()});
        if (line.kind == LineReader::Kind::Interrupted) {
            router.server().reapEnded();
            continue;
        }
        if (line.kind == LineReader::Kind::End || line.kind == LineReader::Kind::Error)
            return;
        if (line.kind == LineReader::Kind::TooLong) {
            sendError(llama::sentences::kRequestTooLarge);
            continue;
        }
        auto request = decodeRequest(line.text);
        if (!request) {
            sendError(request.error());
            continue;
        }
        auto result = router.handle(*request);
        if (result)
            Output::shared().send({{"result", std::move(*result)}});
        else
            sendError(result.error());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The process that started us: an orphaned service never holds a model
    // in memory. Its end ends the service at once, even in the middle of a
    // request, without writing anything or cleaning up.
    const pid_t parent = ::getppid();
    // A client that goes away must not kill us in the middle of a write.
    std::signal(SIGPIPE, SIG_IGN);
    auto parentWatch = ParentWatch::start(parent, [] { ::_exit(0); });
    if (!parentWatch) {
        sendError(parentWatch.error());
        return 0;
    }

    if (argc != 3) {
        sendError(llama::sentences::kMissingArguments);
        return 0;
    }
    std::filesystem::path root = argv[1];
    std::filesystem::path catalogPath = argv[2];

    // Anything in the catalog's place that is no list of models (a folder,
    // a named pipe, a device, a huge or damaged file) is said one way, with
    // what to do: neither the parser's nor the system's words would. Only a
    // catalog that is missing keeps the system's words.
    auto catalogText = readStoredFile(catalogPath);
    if (!catalogText && catalogText.error() == ENOENT) {
        sendError(describeFileError("Could not open", catalogPath, ENOENT));
        return 0;
    }
    auto shipped = catalogText ? decodeModelList(*catalogText) : tl::make_unexpected(std::string());
    if (!shipped) {
        sendError(llama::sentences::catalogUnreadable(catalogPath.string()));
        return 0;
    }
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error || !std::filesystem::is_directory(root)) {
        sendError("Could not create " + root.string() + ": " + (error ? error.message() : "Not a directory"));
        return 0;
    }

    auto source = readCatalogSource(catalogPath.parent_path());
    auto router = std::make_unique<RequestRouter>(root, *shipped);
    ModelCatalog& catalog = router->catalog();
    catalog.setRemote(std::make_unique<RemoteCatalog>(*shipped, std::move(source), root / "catalog-cache"));
    catalog.setModels(catalog.remote()->resolve(root));

    serve(*router);
    // Releasing the router asks a running inference server to end.
    router.reset();
    return 0;
}
