/*
 * Routes each decoded request to its handler. "status" is answered from the catalog at once. Every
 * other action needs a usable device and a catalog model. "context" and "remove" are handled
 * before the memory check; "download" comes after it. The server actions need an installed model,
 * and serve() verifies the files and starts the server only when it is not already ready for that
 * model.
 */
#include "native/llama/RequestRouter.h"

#include "native/llama/ModelAddress.h"
#include "native/llama/ModelDownload.h"
#include "native/llama/ModelRemoval.h"
#include "native/llama/ModelVerification.h"
#include "native/llama/OwnFiles.h"
#include "native/llama/OwnModelRecord.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

tl::unexpected<std::string> failure(const char* sentence)
{
    return tl::make_unexpected(std::string(sentence));
}

bool needsServer(const std::string& action)
{
    // These are the actions that need the model loaded in the server.
    return action == "chat" || action == "transcribe" || action == "speech" || action == "load";
}

} // namespace

RequestRouter::RequestRouter(std::filesystem::path root, std::vector<Model> catalog)
    : store_(root)
    , contexts_(root)
    , catalog_(root, std::move(catalog))
    , server_(store_)
{
}

std::int64_t RequestRouter::contextSize(const Model& model) const
{
    return contexts_.size(model, catalog_.profile().memoryGB);
}

RequestRouter::Result RequestRouter::handle(const Request& request)
{
    // Status is answered before the device check, so it still works on hardware with no usable
    // device.
    if (request.action == "status")
        return catalog_.listing(store_, contexts_, [this](const Model& model) { return server_.readyFor(model); });
    if (!catalog_.hardware().device)
        return failure(sentences::kNoUsableDevice);

    // Without a model name, or with a name the catalog does not know, the answer is the same
    // sentence.
    auto found = request.model ? catalog_.find(*request.model) : std::nullopt;
    if (!found)
        return failure(sentences::kChooseCatalogModel);
    const Model model = std::move(*found);

    if (request.action == "context")
        return context(request, model);
    if (request.action == "remove")
        return remove(model);

    // The memory check comes after "context" and "remove", so a model too large for this machine
    // can still be removed or have its context size saved.
    if (!catalog_.profile().compatible(model))
        return tl::make_unexpected(sentences::needsMemory(model.minimumMemoryGB));
    if (request.action == "download") {
        if (auto fetched = ModelDownload(store_, catalog_).fetch(model); !fetched)
            return tl::make_unexpected(fetched.error());
        return true;
    }
    // Looked at once: every chat pays for the marker's read and the
    // weights' stat.
    const bool ready = needsServer(request.action) && store_.installed(model);
    if (needsServer(request.action) && !ready) {
        // When an installed-model check fails, a more specific sentence is chosen first: an own
        // model the store ignores, then an own model that changed, and only otherwise "download
        // first".
        if (auto ignored = ignoredOwnModel(model, store_.modelFolder(model)))
            return failure(*ignored);
    }
    if (needsServer(request.action) && !ready && store_.ownModel(model))
        return failure(sentences::kOwnModelChanged);
    if (!ready)
        return failure(sentences::kDownloadFirst);
    return serve(request, model);
}

RequestRouter::Result RequestRouter::context(const Request& request, const Model& model)
{
    if (!request.contextSize)
        return failure(sentences::kChooseContextSize);
    std::int64_t before = contextSize(model);
    if (auto saved = contexts_.save(*request.contextSize, model); !saved)
        return tl::make_unexpected(saved.error());
    // The server is restarted only when the size really changed and this model is the loaded one.
    // The next serve() then starts it with the new size.
    if (*request.contextSize != before && server_.loaded() == model.id)
        server_.stop();
    return true;
}

RequestRouter::Result RequestRouter::remove(const Model& model)
{
    // The folder comes from the id: "" would name the storage root itself
    // and ".." its parent. Checked before anything changes.
    if (!hasValidAddress(model))
        return failure(sentences::kInvalidDownloadAddress);
    // The server is stopped before any file is removed, so it is not left running with the model's
    // files gone.
    server_.stop();
    // What of the folder is Mirel's is judged by every entry for the model
    // that the known catalogs hold: a download of a new revision leaves the
    // files of the one before under their own names.
    const auto folder = store_.modelFolder(model);
    if (auto removed = removeOwnFiles(folder, OwnFiles(folder, catalog_.entriesOf(model))); !removed)
        return tl::make_unexpected(removed.error());
    return true;
}

RequestRouter::Result RequestRouter::serve(const Request& request, const Model& model)
{
    // Verification and the loadability check run only when the server is not already ready for
    // this model, so a chat on a loaded model skips rereading the weights.
    if (!server_.readyFor(model)) {
        server_.stop();
        auto folder = store_.modelFolder(model);
        for (const auto& file : model.files) {
            auto verified = verifyModelFile(folder / file.path, file);
            if (!verified)
                return tl::make_unexpected(verified.error());
            // A file that fails verification is reported as a changed own model or as a damaged
            // download, depending on the store's record.
            if (!*verified)
                return failure(store_.ownModel(model) ? sentences::kOwnModelChanged : sentences::kModelDamaged);
        }
        if (auto loadable = store_.checkLoadable(model); !loadable)
            return tl::make_unexpected(loadable.error());
        if (auto started = server_.start(model, folder, contextSize(model)); !started)
            return tl::make_unexpected(started.error());
    }
    if (request.action == "chat")
        return chat(request, model);
    if (request.action == "speech")
        return speech(request);
    if (request.action == "transcribe")
        return transcribe(request);
    // "load" only needs the server started, so it succeeds here.
    return true;
}

} // namespace mirel::llama
