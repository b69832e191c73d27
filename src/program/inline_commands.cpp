/*
 * Handlers for commands the dispatcher answers directly. Each answers nullptr on success or fail
 * with a sentence for the page. Their states come in as arguments.
 */
#include "src/program/inline_commands.h"

#include <filesystem>
#include <system_error>

#include "common/crypto/digest.h"
#include "common/failure.h"
#include "common/fs/files.h"
#include "src/activity/activity.h"
#include "src/connections/connections.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/runtime.h"
#include "src/notch/notch.h"
#include "src/plugins/downloads.h"
#include "src/sentences.h"
#include "src/shell/app.h"
#include "src/shell/screen_access.h"

namespace mirel_desktop_lib {

using mirel::fail;

namespace {

namespace text = mirel_desktop_lib::sentences;
using shell::Answer;
using shell::Arguments;
using shell::CommandCall;

} // namespace

Answer close_conversation(ClosedConversations& closed, Runtime& runtime, const Arguments& args)
{
    const std::string& id = args.string("conversationId");
    // A malformed id is refused before anything is closed or cancelled.
    if (!ClosedConversations::is_valid_id(id))
        return fail(text::kInvalidConversation);
    closed.close(id);
    // Also when the id was closed before: a request may run with it again.
    runtime.cancel_request_by_id(id);
    return nullptr;
}

Answer cancel_model_operation(Runtime& runtime)
{
    // notifyAll wakes every waiter on the runtime's cancel signal, not only one request.
    runtime.cancel.notifyAll();
    return nullptr;
}

Answer notch_message(notch::Notch& notch, const CommandCall& call, const Arguments& args)
{
    if (auto sent = notch::send_to_notch(call.app, notch, args["message"]); !sent)
        return fail(sent.error());
    return nullptr;
}

Answer update_activity(activity::Activity& activity, const CommandCall& call, const Arguments& args)
{
    // Only a call from the main window may change the page's busy state.
    if (call.window != "main")
        return fail(text::kUnavailable);
    activity.set_page_busy(args.boolean("busy"));
    return nullptr;
}

Answer screen_permission(const CommandCall&, const Arguments& args)
{
    // With request true, access is asked for; otherwise the current permission is only reported.
    return args.boolean("request") ? shell::request_screen_capture_access() : shell::screen_capture_allowed();
}

Answer media_clear(const CommandCall& call, const Arguments& args)
{
    auto data = call.app->data_directory();
    if (!data)
        return fail(text::kNoMediaStorage);
    // The digest keeps any agent id, however odd, inside "generated-media".
    auto name = mirel::sha256Hex(args.string("agentId"));
    if (!name)
        return fail(name.error());
    // For example, the folder is <data>/generated-media/<64 hex digits>. remove_all on a folder
    // that does not exist reports no error, so clearing twice succeeds.
    std::filesystem::path folder = *data / "generated-media" / *name;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        return fail(text::kMediaNotRemoved);
    return nullptr;
}

Answer google_cancel(connections::Connections& connections)
{
    connections.cancel.notifyAll();
    return nullptr;
}

Answer plugin_download_folder(const CommandCall& call)
{
    auto folder = plugins::plugin_downloads_dir(call.app);
    if (!folder)
        return fail(folder.error());
    std::error_code error;
    // An existing folder is not an error here, so the folder is made if needed and then opened.
    std::filesystem::create_directories(*folder, error);
    if (error)
        return fail(mirel::systemErrorText(error.value()));
    if (auto opened = call.app->open_path(*folder); !opened)
        return fail(opened.error());
    return nullptr;
}

} // namespace mirel_desktop_lib
