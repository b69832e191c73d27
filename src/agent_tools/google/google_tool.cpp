/*
 * Routes one Gmail or Calendar tool call by its name. The arguments are first checked against the
 * tools offered this turn. The text before the first underscore is then the service and the rest
 * is the operation. Reads go to the read functions through one shared ReadContext, and the four
 * change operations go to run_proposal with the whole room. A name with no underscore, or with an
 * operation that has no branch here, gets a sentence back as its error.
 */
#include "src/agent_tools/google/google_tool.h"

#include "src/agent_tools/approvals.h"
#include "src/agent_tools/google/google_proposal.h"
#include "src/agent_tools/google/google_reads.h"
#include "src/agent_tools/tool_arguments.h"
#include "src/connections/connections.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {

tl::expected<nlohmann::json, std::string> execute_google_tool(const GoogleRoom& room, const shell::AppHandle& app,
    std::string_view name, const nlohmann::json& arguments, const agent_tools::ToolDefinitions& tools,
    const std::optional<std::string>& conversation_id, std::stop_token stop)
{
    namespace sentences = mirel_desktop_lib::sentences;
    // A tool that was not offered this turn, or arguments it does not take,
    // never reach Google.
    if (auto checked = agent_tools::check_tool_arguments(tools, name, arguments); !checked)
        return tl::make_unexpected(checked.error());
    // The split is at the first underscore, so "gmail_mark_read" gives service "gmail" and
    // operation "mark_read", while "gmailsend" has no split and is refused.
    auto split = name.find('_');
    if (split == std::string_view::npos)
        return tl::make_unexpected(std::string(sentences::kInvalidToolName));
    std::string_view service = name.substr(0, split);
    std::string_view operation = name.substr(split + 1);

    // The reads run on the same clock the approvals use.
    ReadContext context{room.connections, *room.approvals.clock, stop};
    // Every service other than calendar reads through gmail_read, which is given the service name
    // as split.
    if (operation == "read")
        return service == "calendar" ? calendar_read(context, arguments) : gmail_read(context, service, arguments);
    if (operation == "list" && service == "calendar")
        return calendar_list(context);
    if (operation == "search")
        return google_search(context, service, arguments);
    // These four operations are sent on for any service; run_proposal gets the service and
    // operation as split.
    if (operation == "send" || operation == "create" || operation == "update" || operation == "mark_read")
        return run_proposal(room, app, service, operation, arguments, conversation_id, stop);
    if (operation == "unread_count" && service == "gmail")
        return gmail_unread_count(context);
    return tl::make_unexpected(std::string(sentences::kUnsupportedToolOperation));
}

} // namespace mirel_desktop_lib::agent_tools
