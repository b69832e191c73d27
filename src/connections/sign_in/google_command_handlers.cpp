/*
 * Adapts the Google connection commands to the shell. Each handler builds an environment from the
 * calling app and the given Connections, runs the command, and converts its result into an Answer.
 * A failure becomes its sentence, and a success answers JSON null. Status is the exception and
 * answers with the stored status itself. Help turns a page name into an address and opens it with
 * the same opener a sign-in uses.
 */
#include "src/connections/sign_in/google_command_handlers.h"

#include "src/connections/sign_in/google_commands.h"
#include "src/connections/sign_in/open_url.h"
#include "src/sentences.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::connections {

namespace {

using shell::Answer;
using shell::Arguments;
using shell::CommandCall;

// Takes the opener program and the helper's standard input and output from the app, so every URL
// opening goes through the app's configured helper.
UrlOpener opener_of(const CommandCall& call)
{
    UrlOpener opener;
    opener.program = call.app->opener();
    opener.standard_input = call.app->helper_standard_input();
    opener.standard_output = call.app->helper_standard_output();
    return opener;
}

GoogleCommandEnvironment environment_of(Connections& connections, const CommandCall& call)
{
    GoogleCommandEnvironment environment;
    environment.connections = &connections;
    // The opener is captured by value, so the callback keeps working after `call` is gone.
    environment.sign_in.open_url = [opener = opener_of(call)](const std::string& url) { return open_url(opener, url); };
    // Only a connect or disconnect that succeeded calls this.
    environment.connections_changed = [app = call.app] {
        // The change is made already; a page that misses the event reads
        // the status again when it next shows it.
        (void)app->emit_event(kConnectionsChangedEvent, nullptr);
    };
    return environment;
}

// Maps a command's void success to a null answer and its failure to the sentence, so the page gets
// one shape from every command.
[[nodiscard]] Answer answer_of(tl::expected<void, std::string> done)
{
    if (!done)
        return tl::make_unexpected(std::move(done.error()));
    return nullptr;
}

} // namespace

// The status is read with a default stop token, which never requests a stop.
Answer google_status(Connections& connections, const CommandCall& call, const Arguments&)
{
    auto status = google_status_value(connections);
    if (!status)
        return tl::make_unexpected(std::move(status.error()));
    // The page reads the keys in this order: the ordered answer goes first,
    // the plain copy returned after it is dropped.
    call.resolver.resolve_ordered(*status);
    return nlohmann::json(*status);
}

Answer google_connect(Connections& connections, const CommandCall& call, const Arguments& args)
{
    // The service name is passed through unchecked; connect_google refuses names it has no scope
    // list for.
    return answer_of(connect_google(environment_of(connections, call), args.string("service")));
}

Answer google_disconnect(Connections& connections, const CommandCall& call, const Arguments& args)
{
    return answer_of(disconnect_google(environment_of(connections, call), args.string("service")));
}

Answer google_configure(Connections& connections, const CommandCall& call, const Arguments& args)
{
    return answer_of(configure_google(environment_of(connections, call), args.string("configuration")));
}

Answer google_help(const CommandCall& call, const Arguments& args)
{
    auto address = google_help_address(args.string("page"));
    // An unknown page opens nothing and answers with its own sentence.
    if (!address)
        return tl::make_unexpected(std::string(sentences::kUnknownSetupPage));
    return answer_of(open_url(opener_of(call), *address));
}

} // namespace mirel_desktop_lib::connections
