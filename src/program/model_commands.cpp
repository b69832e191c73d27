/*
 * Page commands for the local model. Each checks the parsed arguments, sends one or two JSON
 * requests, each carrying an "action", through run_model_request, and answers the page. A failed
 * send's answer is returned as it is. runtime_status returns the service's own answer, while the
 * other commands answer null once every send succeeds.
 */
#include "src/program/model_commands.h"

#include "common/failure.h"
#include "src/agent_tools/omni_model.h"
#include "src/model_service/model_request.h"
#include "src/sentences.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib {

using mirel::fail;

namespace {

namespace text = mirel_desktop_lib::sentences;
using shell::Answer;
using shell::Arguments;
using shell::CommandCall;
using nlohmann::json;

[[nodiscard]] Answer send(const ModelService& service, const CommandCall& call, const json& request)
{
    return run_model_request(service, call.app, request);
}

// Only the one omni model is managed from here; the comparison is exact.
bool is_omni_model(std::string_view model)
{
    return model == agent_tools::kOmniModel;
}

// Passes `action` on for the omni model and answers null; any other model is
// refused with `refusal` before the service is asked.
[[nodiscard]] Answer send_for_omni_model(const ModelService& service, const CommandCall& call, const std::string& model, const char* action, std::string_view refusal)
{
    if (!is_omni_model(model))
        return fail(refusal);
    // A failure answer goes back unchanged. On success, the service's answer is replaced by null.
    if (auto done = send(service, call, {{"action", action}, {"model", model}}); !done)
        return done;
    return nullptr;
}

} // namespace

bool is_allowed_context_size(std::uint64_t size)
{
    // The list is exact: 6000 or 65536 is refused.
    return size == 4096 || size == 8192 || size == 16384 || size == 32768;
}

Answer runtime_status(const ModelService& service, const CommandCall& call)
{
    return send(service, call, {{"action", "status"}});
}

Answer download_model(const ModelService& service, const CommandCall& call, const Arguments& args)
{
    return send_for_omni_model(service, call, args.string("model"), "download", text::kChooseCatalogModel);
}

Answer remove_model(const ModelService& service, const CommandCall& call, const Arguments& args)
{
    return send_for_omni_model(service, call, args.string("model"), "remove", text::kUnknownModel);
}

Answer configure_model(const ModelService& service, const CommandCall& call, const Arguments& args)
{
    const std::string& model = args.string("model");
    const json& contextSize = args["contextSize"];
    if (!is_omni_model(model))
        return fail(text::kUnknownModel);
    // A null contextSize keeps the current size. A refused size is caught before any request, so a
    // refused size sends nothing, not even load.
    if (!contextSize.is_null() && !is_allowed_context_size(contextSize.get<std::uint64_t>()))
        return fail(text::kChooseSupportedContextSize);
    // Context is sent before load, and a failed context request stops before loading. For example,
    // contextSize 8192 with load true sends two requests, "context" and then "load".
    if (!contextSize.is_null()) {
        json request = {{"action", "context"}, {"model", model}, {"contextSize", contextSize.get<std::uint64_t>()}};
        if (auto done = send(service, call, request); !done)
            return done;
    }
    if (args.boolean("load")) {
        if (auto done = send(service, call, {{"action", "load"}, {"model", model}}); !done)
            return done;
    }
    return nullptr;
}

} // namespace mirel_desktop_lib
