// The eight commands the dispatcher answers itself. Each is short and never
// waits for the network or the local model: it records a fact, signals a
// cancel, forwards a message, asks for a permission or touches one folder.
// Arguments are read first, in the order each command obtains them.

#include <filesystem>
#include <functional>
#include <map>
#include <system_error>

#include "common/crypto/digest.h"
#include "src/connections/connections.h"
#include "src/lib/closed_conversations.h"
#include "src/lib/command_table.h"
#include "src/lib/dispatcher.h"
#include "src/lib/runtime.h"
#include "src/notch/notch.h"
#include "src/plugins/downloads.h"
#include "src/sentences.h"
#include "src/shell/app.h"
#include "src/shell/arguments.h"
#include "src/shell/screen_access.h"
#include "src/updates/activity.h"

namespace mirel_desktop_lib {

namespace {

namespace text = mirel::sentences;
using mirel::shell::Answer;
using mirel::shell::CommandCall;

// Turns a sentence into the error side of an Answer.
tl::unexpected<std::string> fail(std::string_view sentence)
{
    return tl::make_unexpected(std::string(sentence));
}

Answer close_conversation(const CommandCall& call)
{
    auto id = mirel::shell::readString(call, "conversationId");
    if (!id)
        return fail(id.error());
    // An invalid id is refused before anything is closed or cancelled.
    if (!ClosedConversations::isValidId(*id))
        return fail(text::kInvalidConversation);
    call.app->state<ClosedConversations>().close(*id);
    // Also when the id was closed before: a request may run with it again.
    call.app->state<Runtime>().cancel_request_by_id(*id);
    // Success answers carry null.
    return nullptr;
}

Answer cancel_model_operation(const CommandCall& call)
{
    // Wakes every request waiting on the model at once; there is no argument, so nothing is aimed
    // at one request.
    call.app->state<Runtime>().cancel.notifyAll();
    return nullptr;
}

Answer notch_message(const CommandCall& call)
{
    auto& notch = call.app->state<notch::Notch>();
    auto message = mirel::shell::readAny(call, "message");
    if (!message)
        return fail(message.error());
    // The message is moved into the send, and a send failure's detail becomes the answer's error.
    if (auto sent = notch::send_to_notch(call.app, notch, std::move(*message)); !sent)
        return fail(sent.error());
    return nullptr;
}

Answer update_activity(const CommandCall& call)
{
    auto busy = mirel::shell::readBoolean(call, "busy");
    if (!busy)
        return fail(busy.error());
    // Only the main window may report the page busy; the argument is read first, so a bad "busy"
    // is reported even from another window.
    if (call.window != "main")
        return fail(text::kUnavailable);
    call.app->state<updates::Activity>().setPageBusy(*busy);
    return nullptr;
}

Answer screen_permission(const CommandCall& call)
{
    auto request = mirel::shell::readBoolean(call, "request");
    if (!request)
        return fail(request.error());
    // True asks for access and false only queries it; either call's result is the answer as it
    // stands.
    return *request ? mirel::shell::requestScreenCaptureAccess() : mirel::shell::screenCaptureAllowed();
}

Answer media_clear(const CommandCall& call)
{
    auto agentId = mirel::shell::readString(call, "agentId");
    if (!agentId)
        return fail(agentId.error());
    auto data = call.app->dataDirectory();
    // No data directory is a failure, not an empty success.
    if (!data)
        return fail(text::kNoMediaStorage);
    // The digest keeps any agent id, however odd, inside "generated-media".
    std::filesystem::path folder = *data / "generated-media" / mirel::sha256Hex(*agentId);
    std::error_code error;
    // A folder that does not exist is removed without error, so clearing twice succeeds.
    std::filesystem::remove_all(folder, error);
    if (error)
        return fail(text::kMediaNotRemoved);
    return nullptr;
}

Answer google_cancel(const CommandCall& call)
{
    // Signals the connections' cancel notifier; which connect is waiting is not checked.
    call.app->state<connections::Connections>().cancel.notifyAll();
    return nullptr;
}

Answer plugin_download_folder(const CommandCall& call)
{
    auto folder = plugins::plugin_downloads_dir(call.app);
    if (!folder)
        return fail(folder.error());
    std::error_code error;
    // Created first so openPath has a folder on first use; an existing folder is no error, and a
    // failure returns the system's message rather than a sentence.
    std::filesystem::create_directories(*folder, error);
    if (error)
        return fail(error.message());
    if (auto opened = call.app->openPath(*folder); !opened)
        return fail(opened.error());
    return nullptr;
}

} // namespace

Answer run_inline_command(const CommandCall& call)
{
    // Built once; its names must match the Inline entries of the command table, since an Inline
    // name missing here answers commandNotFound.
    static const std::map<std::string_view, std::function<Answer(const CommandCall&)>> commands = {
        {"close_conversation", close_conversation},
        {"cancel_model_operation", cancel_model_operation},
        {"notch_message", notch_message},
        {"update_activity", update_activity},
        {"screen_permission", screen_permission},
        {"media_clear", media_clear},
        {"google_cancel", google_cancel},
        {"plugin_download_folder", plugin_download_folder},
    };
    // Looks up by the call's exact name, as find_command did.
    auto it = commands.find(call.name);
    if (it == commands.end())
        return fail(text::commandNotFound(call.name));
    return it->second(call);
}

} // namespace mirel_desktop_lib
