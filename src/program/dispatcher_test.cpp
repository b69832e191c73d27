/*
 * Tests the command table and the dispatcher through a TestApp: the table's size and its inline
 * entries, exact name matching, argument errors answered before any handler runs, the handlers'
 * one-sentence rejections, a throwing handler, and the effects of the inline commands on the
 * states they are bound to. Most cases go through t.invoke with a command name, arguments and,
 * where it matters, a window, and compare rejections as whole sentences.
 */
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "src/activity/activity.h"
#include "src/connections/connections.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/runtime.h"
#include "src/program/command_table.h"
#include "src/program/testing/test_app.h"
#include "src/sentences.h"

namespace mirel_desktop_lib {
namespace {

using nlohmann::json;
using testing::TestApp;

// Flattens an answer into one comparable string: a resolved answer becomes "resolved " plus its
// JSON dump, a rejection its message, so a case that expects an error also fails visibly when the
// command succeeds.
std::string rejection(const shell::Answer& answer)
{
    return answer ? "resolved " + answer->dump() : answer.error();
}

TEST(CommandTable, HoldsTheTwentySixCommandsWithEightInline)
{
    TestApp t;
    const auto table = make_command_table(t.states);
    std::vector<std::string> inlineNames;
    for (const auto& spec : table) {
        if (spec.runs == CommandSpec::Runs::Inline) {
            inlineNames.emplace_back(spec.name);
            // Nothing answers an inline command but its handler.
            EXPECT_TRUE(spec.handler) << spec.name;
        }
    }
    EXPECT_EQ(table.size(), 26u);
    // The names are collected in table order, so this also pins the order of the eight inline
    // entries within the table.
    EXPECT_EQ(inlineNames,
        (std::vector<std::string>{"close_conversation", "cancel_model_operation", "notch_message", "update_activity",
            "screen_permission", "media_clear", "google_cancel", "plugin_download_folder"}));
}

TEST(Dispatcher, NamesMatchExactly)
{
    TestApp t;
    // Changed case, a trailing or leading space, a prefix and the empty name are all unknown; the
    // rejection repeats the name as given, so the empty name yields "Command  not found" with two
    // spaces.
    for (const char* name : {"Close_conversation", "close_conversation ", " close_conversation", "close", ""})
        EXPECT_EQ(rejection(t.invoke(name, json::object())), std::string("Command ") + name + " not found");
}

TEST(Dispatcher, ArgumentErrorsComeFirst)
{
    TestApp t;
    // Each case has exactly one missing or malformed argument, and the error names that argument,
    // the command and the reason; budget -1 is reported as an invalid value but 1.5 as an invalid
    // type, and a message without content fails while messages is read.
    struct Case {
        const char* command;
        json args;
        const char* error;
    } cases[] = {
        {"update_activity", json::object(),
            "invalid args `busy` for command `update_activity`: command update_activity missing required key busy"},
        {"close_conversation", {{"conversationId", 5}},
            "invalid args `conversationId` for command `close_conversation`: invalid type: integer `5`, expected a "
            "string"},
        {"notch_message", json::object(),
            "invalid args `message` for command `notch_message`: command notch_message missing required key message"},
        {"screen_permission", {{"request", "yes"}},
            "invalid args `request` for command `screen_permission`: invalid type: string \"yes\", expected a "
            "boolean"},
        {"media_clear", {{"agentId", json()}},
            "invalid args `agentId` for command `media_clear`: invalid type: null, expected a string"},
        {"summarize_conversation", {{"model", "m"}, {"conversationId", "c"}, {"source", "s"}, {"budget", -1}},
            "invalid args `budget` for command `summarize_conversation`: invalid value: integer `-1`, expected a "
            "non-negative integer"},
        {"summarize_conversation", {{"model", "m"}, {"conversationId", "c"}, {"source", "s"}, {"budget", 1.5}},
            "invalid args `budget` for command `summarize_conversation`: invalid type: floating point `1.5`, "
            "expected a non-negative integer"},
        {"chat", {{"model", "m"}, {"messages", {{{"role", "user"}}}}},
            "invalid args `messages` for command `chat`: missing field `content`"},
        {"configure_model", {{"model", "m"}, {"contextSize", 8192}},
            "invalid args `load` for command `configure_model`: command configure_model missing required key load"},
        // The context size is a 32-bit number: one past its range is the
        // page's mistake, told before the model is looked at.
        {"configure_model", {{"model", "m"}, {"contextSize", std::uint64_t{4294967296}}, {"load", true}},
            "invalid args `contextSize` for command `configure_model`: invalid value: integer `4294967296`, "
            "expected a non-negative 32-bit integer"},
        {"configure_model", {{"model", "m"}, {"contextSize", -4096}, {"load", true}},
            "invalid args `contextSize` for command `configure_model`: invalid value: integer `-4096`, "
            "expected a non-negative 32-bit integer"},
        {"plugin_download", {{"id", "p"}},
            "invalid args `expectedVersion` for command `plugin_download`: command plugin_download missing "
            "required key expectedVersion"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rejection(t.invoke(c.command, c.args)), c.error) << c.command;
    // After every failing call above nothing has been closed, so no handler body ran.
    EXPECT_TRUE(t.states.closed_conversations->snapshot().empty());
}

TEST(Dispatcher, TaskCommandsReachTheirHandlersOnceTheirArgumentsRead)
{
    TestApp t;
    // Every entry of the table, inline or task, has a handler.
    for (const auto& spec : make_command_table(t.states))
        EXPECT_TRUE(spec.handler) << spec.name;

    // Each case passes argument reading and is refused by the handler's own check with a sentence
    // for the user, so the task path is shown to reach the handler and carry its answer back; a
    // budget of 0 is non-negative and reads fine, and 4294967295, the largest 32-bit value, passes
    // reading where 4294967296 above did not, then meets the handler's own context-size check.
    struct Handled {
        const char* command;
        json args;
        const char* sentence;
    } handled[] = {
        {"summarize_conversation", {{"model", "m"}, {"conversationId", "c"}, {"source", "s"}, {"budget", 0}},
            "Invalid summary request."},
        {"chat", {{"model", "m"}, {"messages", json::array()}, {"toolPacks", nullptr}},
            "This conversation is too large. Start a new chat or shorten your message."},
        {"chat", {{"model", "m"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}},
                     {"conversationContext", {{"agentId", "a"}, {"conversationId", "c"}}}, {"mediaConfig", nullptr}},
            "Choose a downloaded local model in Settings."},
        {"configure_model", {{"model", "m"}, {"load", true}}, "Unknown model."},
        {"configure_model",
            {{"model", "LiquidAI/LFM3-Omni-2B-GGUF"}, {"contextSize", std::uint64_t{4294967295}}, {"load", true}},
            "Choose a supported context size."},
        {"download_model", {{"model", "m"}}, "Choose a model from the catalog."},
        {"remove_model", {{"model", "m"}}, "Unknown model."},
        {"plugin_download", {{"id", "a/b"}, {"expectedVersion", "1.0.0"}}, "Invalid plugin identifier."},
        {"google_connect", {{"service", "Calendar"}}, "Unknown connection."},
        {"google_help", {{"page", "help"}}, "Unknown setup page."},
    };
    for (const auto& c : handled)
        EXPECT_EQ(rejection(t.invoke(c.command, c.args)), c.sentence) << c.command;
}

TEST(Dispatcher, AHandlerThatThrowsIsAnsweredWithOneSentenceAndTheProgramGoesOn)
{
    TestApp t;
    auto throwsStd = [](const shell::CommandCall&, const shell::Arguments&) -> shell::Answer {
        throw std::runtime_error("boom");
    };
    auto throwsOther = [](const shell::CommandCall&, const shell::Arguments&) -> shell::Answer {
        throw 42;
    };
    // The unary plus turns each captureless lambda into a function pointer, so both fit one
    // initializer list; a std::exception and a thrown int get the same sentence.
    for (CommandSpec::Handler handler : {+throwsStd, +throwsOther}) {
        CommandSpec spec{"chat", CommandSpec::Runs::Task, {}, handler};
        // The resolver drops whatever it is given; the value run_command returns is what is
        // checked.
        shell::CommandCall call{"chat", json::object(), "main", shell::Resolver([](auto) {}), t.app};
        EXPECT_EQ(rejection(run_command(spec, call)), "Command chat failed unexpectedly.");
    }
    // The next call is served as ever.
    EXPECT_EQ(rejection(t.invoke("google_help", {{"page", "help"}})), "Unknown setup page.");
}

TEST(Dispatcher, CloseConversationChecksBytesAndCancelsTheRunningRequest)
{
    TestApp t;
    auto& runtime = *t.states.runtime;
    std::stop_source token;
    // The running request's id is 100 bytes; a 101-byte id and the empty id are both refused
    // before anything is cancelled or recorded, while the 100-byte id is accepted.
    runtime.set_running_request(Runtime::RunningRequest{std::string(100, 'c'), token});

    EXPECT_EQ(rejection(t.invoke("close_conversation", {{"conversationId", std::string(101, 'c')}})),
        "Invalid conversation.");
    EXPECT_EQ(rejection(t.invoke("close_conversation", {{"conversationId", ""}})), "Invalid conversation.");
    EXPECT_FALSE(token.stop_requested());
    EXPECT_TRUE(t.states.closed_conversations->snapshot().empty());

    auto closed = t.invoke("close_conversation", {{"conversationId", std::string(100, 'c')}});
    ASSERT_TRUE(closed);
    // A successful close answers JSON null, stops the running request's token and records the id.
    EXPECT_TRUE(closed->is_null());
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(t.states.closed_conversations->contains(std::string(100, 'c')));

    // A second close of the same id still cancels a request running with it.
    std::stop_source again;
    runtime.set_running_request(Runtime::RunningRequest{std::string(100, 'c'), again});
    EXPECT_TRUE(t.invoke("close_conversation", {{"conversationId", std::string(100, 'c')}}));
    EXPECT_TRUE(again.stop_requested());
    // Closing the same id again records no duplicate: there is still one entry.
    EXPECT_EQ(t.states.closed_conversations->snapshot().size(), 1u);
}

TEST(Dispatcher, CancelCommandsWakeOnlyThoseWaiting)
{
    TestApp t;
    auto& runtime = *t.states.runtime;
    auto& connections = *t.states.connections;
    auto modelWaiter = runtime.cancel.subscribe();
    auto signInWaiter = connections.cancel.subscribe();
    // The sign-in waiter blocks on another thread until google_cancel wakes it, while the model
    // waiter, subscribed beforehand, stays unnotified until cancel_model_operation.
    std::thread waiting([&] { EXPECT_TRUE(signInWaiter.wait({})); });
    EXPECT_TRUE(t.invoke("google_cancel", json::object()));
    waiting.join();
    EXPECT_FALSE(modelWaiter.notified());
    EXPECT_TRUE(t.invoke("cancel_model_operation", json::object()));
    EXPECT_TRUE(modelWaiter.notified());
    // Nothing is remembered for a request that starts afterwards.
    EXPECT_FALSE(runtime.cancel.subscribe().notified());
}

TEST(Dispatcher, UpdateActivityOnlyFromMain)
{
    TestApp t;
    // From the settings window update_activity is refused as "Unavailable" and leaves pageBusy
    // unset; the last call names no window and still succeeds.
    EXPECT_EQ(rejection(t.invoke("update_activity", {{"busy", true}}, "settings")), "Unavailable");
    EXPECT_FALSE(t.states.activity->snapshot().pageBusy);
    EXPECT_TRUE(t.invoke("update_activity", {{"busy", true}}, "main"));
    EXPECT_TRUE(t.states.activity->snapshot().pageBusy);
    EXPECT_TRUE(t.invoke("update_activity", {{"busy", false}}));
    EXPECT_FALSE(t.states.activity->snapshot().pageBusy);
}

TEST(Dispatcher, MediaClearRemovesOnlyTheAgentsFolder)
{
    TestApp t;
    auto media = t.home() / "data/com.mirel.desktop/generated-media";
    // Each agent's media folder is named by the SHA-256 hex digest of its id under
    // generated-media; only the first agent's folder, nested content included, must go.
    auto mine = media / mirel::sha256Hex("agent-1").value();
    auto other = media / mirel::sha256Hex("agent-2").value();
    std::filesystem::create_directories(mine / "nested");
    std::filesystem::create_directories(other);
    std::ofstream(mine / "nested/image.png") << "png";

    EXPECT_TRUE(t.invoke("media_clear", {{"agentId", "agent-1"}}));
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(other));
    // Never generated anything, the empty id included: still fine.
    EXPECT_TRUE(t.invoke("media_clear", {{"agentId", "never"}}));
    EXPECT_TRUE(t.invoke("media_clear", {{"agentId", ""}}));
}

TEST(Dispatcher, PluginDownloadFolderCreatesAndOpensIt)
{
    mirel::testing::TempDir scratch;
    auto opened = scratch / "opened";
    auto opener = scratch / "opener.sh";
    // The opener script writes its first argument to a .tmp file and then renames it, so the poll
    // below never reads a half-written file.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".tmp' && mv '"
                          << opened.string() << ".tmp' '" << opened.string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // The script is handed to the TestApp as its second argument, and is what
    // plugin_download_folder is expected to launch with the folder's path.
    TestApp t(std::nullopt, opener);

    auto folder = t.home() / "data/com.mirel.desktop/plugin-downloads";
    EXPECT_TRUE(t.invoke("plugin_download_folder", json::object()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The opener may finish after the command has answered, so the test polls for up to 20 seconds
    // in 10 ms steps.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(opened) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(opened);
    std::string argument((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(argument, folder.string());
}

TEST(Dispatcher, PluginDownloadFolderReportsAMissingOpener)
{
    // An opener path that does not exist makes the command reject with the opener_missing sentence
    // naming that path.
    TestApp t(std::nullopt, "/nonexistent/opener");
    auto answer = t.invoke("plugin_download_folder", json::object());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), sentences::opener_missing("/nonexistent/opener"));
}

TEST(Dispatcher, ScreenPermissionAnswersABoolean)
{
    TestApp t;
    // Both request values are answered with a boolean; only its type is checked, not its value.
    for (bool request : {false, true}) {
        auto answer = t.invoke("screen_permission", {{"request", request}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->is_boolean());
    }
}

} // namespace
} // namespace mirel_desktop_lib
