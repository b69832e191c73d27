// The inference server as the whole program runs it: mirel-llama installed
// with the fake llama-server beside it, driven through its pipes.

#include <csignal>
#include <regex>

#include <gtest/gtest.h>

#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/wait_for.h"

namespace mirel::llama {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class ServerTest : public ServiceTest {
protected:
    ServerTest()
        : log(dir / "server-log.jsonl")
        , signals(dir / "server-signals.jsonl")
        , model(modelWithFiles("acme/tiny-model", files))
    {
        executable = installWithFakeServer();
    }

    void script(const nlohmann::json& value) { ASSERT_TRUE(writeFileAtomically(dir / "script.json", value.dump())); }

    MirelLlama service(std::vector<std::pair<std::string, std::string>> extra = {})
    {
        install(model, files);
        extra.emplace_back("MIREL_FAKE_LLAMA_LOG", log.path().string());
        extra.emplace_back("MIREL_FAKE_LLAMA_SIGNAL_LOG", signals.path().string());
        extra.emplace_back("MIREL_FAKE_LLAMA_SCRIPT", (dir / "script.json").string());
        // An inherited value must be replaced by the service's own pid.
        extra.emplace_back("MIREL_PARENT_PID", "1");
        return MirelLlama(root(), writeCatalog({model}), ServiceOptions{.executable = executable, .environment = extra});
    }
    nlohmann::json load() const { return {{"action", "load"}, {"model", "acme/tiny-model"}}; }
    nlohmann::json chat() const
    {
        return {{"action", "chat"}, {"model", "acme/tiny-model"}, {"messages", {{{"role", "user"}, {"content", "Hi"}}}}};
    }
    std::filesystem::path modelFolder() const { return root() / "acme--tiny-model"; }
    // The server's whole answer with `content` as its text.
    static nlohmann::json completion(const std::string& content)
    {
        return {{"choices", {{{"finish_reason", "stop"}, {"index", 0},
                                {"message", {{"role", "assistant"}, {"content", content}}}}}},
            {"object", "chat.completion"}};
    }

    // The signals each server received, as {"pid":N,"signal":"SIGTERM"}.
    std::vector<nlohmann::json> signalsOf(pid_t pid) const
    {
        std::vector<nlohmann::json> result;
        for (const auto& line : signals.lines()) {
            if (line["pid"] == pid)
                result.push_back(line["signal"]);
        }
        return result;
    }
    pid_t serverPid(std::size_t start = 0) const { return log.events("start").at(start)["pid"].get<pid_t>(); }
    // Gone for good: neither running nor left a zombie of the service's.
    static bool reaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

    FakeServerLog log;
    FakeServerLog signals;
    // Weights and a projector the server loads; the projector's name need
    // not end in ".gguf".
    const std::vector<std::pair<std::string, std::string>> files{
        {"tiny.gguf", tinyGguf("weights")}, {"mmproj-tiny.bin", tinyGguf("projector")}};
    nlohmann::json model;
    std::filesystem::path executable;
};

TEST_F(ServerTest, LoadStartsTheServerOnceWithTheFullArgumentListAndTheTokenInItsEnvironment)
{
    script({{"loading", 10}});
    auto mirel = service();
    // The server's own output must not reach the channel: the next line is the reply.
    EXPECT_EQ(mirel.ask(load()), nlohmann::json({{"result", true}}));
    auto starts = log.events("start");
    ASSERT_EQ(starts.size(), 1u);
    const auto& start = starts[0];
    const auto& arguments = start["arguments"];
    ASSERT_EQ(arguments.size(), 16u) << arguments;
    const std::string port = arguments[5];
    EXPECT_EQ(arguments,
        nlohmann::json({"-m", (modelFolder() / "tiny.gguf").string(), "--host", "127.0.0.1", "--port", port,
            "--no-webui", "--ctx-size", "8192", "--parallel", "1", "--reasoning", "off", "--no-context-shift",
            "--mmproj", (modelFolder() / "mmproj-tiny.bin").string()}));
    EXPECT_GT(std::stoi(port), 0);
    const std::string key = start["apiKey"];
    EXPECT_TRUE(std::regex_match(key, std::regex("([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}){2}")))
        << key;
    EXPECT_EQ(start["parentPid"], std::to_string(mirel.harness().pid()));
    EXPECT_EQ(start["ppid"], mirel.harness().pid());

    // Ten answers of 503 while loading, then ready. The polls carry no
    // token: the server answers them without one, and until the listener is
    // known to be our child the token must not leave the service.
    auto polls = log.requests("/v1/models");
    EXPECT_EQ(polls.size(), 11u);
    for (const auto& poll : polls)
        EXPECT_EQ(poll["authorization"], "");
    EXPECT_TRUE(mirel.ask({{"action", "chat"}, {"model", "acme/tiny-model"},
                              {"messages", {{{"role", "user"}, {"content", "Hi"}}}}})
                    .contains("result"));
    auto chats = log.requests("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]["authorization"], "Bearer " + key);

    EXPECT_EQ(mirel.ask(load()), nlohmann::json({{"result", true}}));
    EXPECT_EQ(log.events("start").size(), 1u) << "a ready server is used as it is";
    EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], true);
}

TEST_F(ServerTest, ContextChangesRestartTheServerOnlyWhenTheSizeChanges)
{
    script({});
    auto mirel = service();
    ASSERT_EQ(mirel.ask(load()), nlohmann::json({{"result", true}}));
    EXPECT_EQ(mirel.ask({{"action", "context"}, {"model", "acme/tiny-model"}, {"contextSize", 8192}}),
        nlohmann::json({{"result", true}}));
    EXPECT_TRUE(log.events("exit").empty()) << "the size in effect leaves the server running";

    EXPECT_EQ(mirel.ask({{"action", "context"}, {"model", "acme/tiny-model"}, {"contextSize", 4096}}),
        nlohmann::json({{"result", true}}));
    ASSERT_TRUE(log.waitFor("exit"));
    EXPECT_EQ(log.events("exit")[0]["reason"], "SIGTERM");
    EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], false);
    EXPECT_EQ(signalsOf(serverPid(0)), std::vector<nlohmann::json>{"SIGTERM"});

    EXPECT_TRUE(mirel.ask({{"action", "chat"}, {"model", "acme/tiny-model"},
                              {"messages", {{{"role", "user"}, {"content", "Hi"}}}}})
                    .contains("result"));
    auto starts = log.events("start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1]["arguments"][8], "4096");

    // A server already stopped is not signalled again when the input ends.
    mirel.harness().closeInput();
    ASSERT_TRUE(mirel.harness().waitExit());
    EXPECT_EQ(signalsOf(serverPid(0)), std::vector<nlohmann::json>{"SIGTERM"});
    EXPECT_EQ(signalsOf(serverPid(1)), std::vector<nlohmann::json>{"SIGTERM"});
}

TEST_F(ServerTest, RemoveStopsTheServer)
{
    script({});
    auto mirel = service();
    ASSERT_EQ(mirel.ask(load()), nlohmann::json({{"result", true}}));
    EXPECT_EQ(mirel.ask({{"action", "remove"}, {"model", "acme/tiny-model"}}), nlohmann::json({{"result", true}}));
    EXPECT_EQ(log.events("exit").size(), 1u) << "remove waits for the server to end";
    EXPECT_FALSE(std::filesystem::exists(modelFolder()));
}

// A server that ends while it answers (killed by the system or by hand, or
// crashed) fails the request in the words the desktop uses when this
// service itself ends, never in the transfer's own; it is reaped before
// the answer, and the next request starts a fresh one.
TEST_F(ServerTest, AServerThatEndsDuringARequestFailsItInASentence)
{
    const nlohmann::json stopped = {{"error", "The local inference engine stopped unexpectedly. Please retry."}};
    const nlohmann::json answer = completion("Hello there.");
    struct Case {
        const char* name;
        nlohmann::json answer;
        bool killedByTest;
    };
    const std::vector<Case> cases = {
        {"killed before its answer", {{"hold", true}}, true},
        {"killed part way through its answer", {{"status", 200}, {"body", answer}, {"endAfterBytes", 20}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log.path());
        script({{"chat", {c.answer}}});
        auto mirel = service();
        ASSERT_TRUE(mirel.harness().writeJson(chat()));
        if (c.killedByTest) {
            ASSERT_TRUE(mirel::testing::waitFor([&] { return !log.requests("/v1/chat/completions").empty(); }));
            ASSERT_EQ(::kill(serverPid(), SIGKILL), 0);
        }
        EXPECT_EQ(mirel.harness().readJson(60s), stopped);
        EXPECT_TRUE(reaped(serverPid()));
        EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], false);

        script({});
        EXPECT_TRUE(mirel.ask(chat()).contains("result"));
        EXPECT_EQ(log.events("start").size(), 2u);
    }
}

// The watch of the running server, shortened: its health asked every 100 ms,
// and 2 s of silence to end it.
const std::pair<std::string, std::string> kQuickWatch{"MIREL_TEST_SERVER_WATCH", "100,2000"};
// Far more than the watch needs, far less than the transfer's own limit
// (300 s without data) that held a stopped server's request before.
constexpr auto kWithinSeconds = 30s;

// A server that stops answering while a request waits on it (stopped, or
// deadlocked with the process still running) is found by the silence of its
// health route, killed (never a SIGTERM: a second one can hang the real
// server) and reaped; the request fails within seconds in a sentence, and
// the next one gets a fresh server.
TEST_F(ServerTest, AServerThatStopsAnsweringDuringARequestIsKilledAndReplaced)
{
    const nlohmann::json notResponding = {{"error", "The local inference engine stopped responding. Please retry."}};
    struct Case {
        const char* name;
        nlohmann::json answer;
        bool stoppedByTest;
    };
    const std::vector<Case> cases = {
        {"stopped by SIGSTOP while it works", {{"hold", true}}, true},
        {"deadlocked: it answers nothing, its health neither", {{"freeze", true}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(log.path());
        std::filesystem::remove(signals.path());
        script({{"chat", {c.answer}}});
        auto mirel = service({kQuickWatch});
        ASSERT_TRUE(mirel.harness().writeJson(chat()));
        ASSERT_TRUE(mirel::testing::waitFor([&] { return !log.requests("/v1/chat/completions").empty(); }));
        const pid_t hung = serverPid();
        if (c.stoppedByTest) {
            ASSERT_EQ(::kill(hung, SIGSTOP), 0);
        }
        EXPECT_EQ(mirel.harness().readJson(kWithinSeconds), notResponding);
        EXPECT_TRUE(reaped(hung)) << "the hung server is still there";
        EXPECT_TRUE(signalsOf(hung).empty()) << "a hung server gets SIGKILL alone";
        EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], false);

        script({});
        EXPECT_TRUE(mirel.ask(chat()).contains("result"));
        EXPECT_EQ(log.events("start").size(), 2u);
    }
}

// The same while it loads: each readiness poll would otherwise wait for the
// transfer's whole limit, and the start for hundreds of them.
TEST_F(ServerTest, AServerThatStopsAnsweringWhileItLoadsIsKilled)
{
    script({{"loading", -1}});
    auto mirel = service({kQuickWatch});
    ASSERT_TRUE(mirel.harness().writeJson(load()));
    ASSERT_TRUE(mirel::testing::waitFor([&] { return !log.requests("/v1/models").empty(); }));
    const pid_t hung = serverPid();
    ASSERT_EQ(::kill(hung, SIGSTOP), 0);
    EXPECT_EQ(mirel.harness().readJson(kWithinSeconds),
        nlohmann::json({{"error", "The local inference engine stopped responding. Please retry."}}));
    EXPECT_TRUE(reaped(hung));
    EXPECT_TRUE(signalsOf(hung).empty());
    EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], false);
}

// A live server that is merely slow (a long prompt on a slow or busy
// machine) answers its health route while it computes: it is waited for,
// well past the silence limit, and never ended.
TEST_F(ServerTest, ASlowServerThatStillAnswersItsHealthIsWaitedFor)
{
    const nlohmann::json answer = completion("Slowly.");
    script({{"chat", {{{"status", 200}, {"body", answer}, {"delayMs", 5000}}, {{"status", 200}, {"body", answer}}}}});
    auto mirel = service({kQuickWatch});
    EXPECT_EQ(mirel.ask(chat()), nlohmann::json({{"result", "Slowly."}}));
    EXPECT_GE(log.requests("/health").size(), 10u) << "the health route was not asked while the reply was made";
    EXPECT_EQ(log.events("start").size(), 1u);
    EXPECT_TRUE(signalsOf(serverPid()).empty());
    EXPECT_FALSE(reaped(serverPid()));
    EXPECT_TRUE(mirel.ask(chat()).contains("result"));
    EXPECT_EQ(log.events("start").size(), 1u) << "the slow server was replaced";
}

// A broken exchange with a server that still runs (its connection closed
// part way through an answer) is said in a sentence, never in the
// transfer's own words; the server is kept for the next request.
TEST_F(ServerTest, ABrokenConnectionToARunningServerIsSaidInASentence)
{
    const nlohmann::json answer = completion("Hello there.");
    script({{"chat", {{{"status", 200}, {"body", answer}, {"closeAfterBytes", 20}}, {{"status", 200}, {"body", answer}}}}});
    auto mirel = service({kQuickWatch});
    EXPECT_EQ(mirel.ask(chat()),
        nlohmann::json({{"error", "The connection to the local inference engine failed. Please retry."}}));
    EXPECT_FALSE(reaped(serverPid()));
    EXPECT_EQ(mirel.ask(chat()), nlohmann::json({{"result", "Hello there."}}));
    EXPECT_EQ(log.events("start").size(), 1u);
}

// A server that ends between requests is reaped as it ends, not left a
// zombie until the next request comes; that request starts a fresh one.
TEST_F(ServerTest, AServerThatEndsBetweenRequestsIsReapedAsItEnds)
{
    script({});
    auto mirel = service();
    ASSERT_EQ(mirel.ask(load()), nlohmann::json({{"result", true}}));
    ASSERT_EQ(::kill(serverPid(), SIGKILL), 0);
    EXPECT_TRUE(mirel::testing::waitFor([&] { return reaped(serverPid()); })) << "left a zombie";
    EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], false);
    EXPECT_TRUE(mirel.ask(chat()).contains("result"));
    EXPECT_EQ(log.events("start").size(), 2u);
}

TEST_F(ServerTest, AServerThatEndsWhileLoadingFailsTheLoad)
{
    script({{"exitWhileLoading", true}});
    auto mirel = service();
    EXPECT_EQ(mirel.ask(load()),
        nlohmann::json({{"error", "The local inference engine stopped while loading the model."}}));
    EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], false);
}

// A model file that no server can load (a GGUF file cut short, one of the
// four bytes "GGUF" alone, a damaged projector) is said before the server
// is started: the file could not be loaded, and what to do, which for a
// file of the user's own (the script's link and record) names the file.
// One that is whole but that the server gives up on while it loads (here:
// it names no architecture) is said the same way, from the server's end.
TEST_F(ServerTest, AModelFileThatCannotBeLoadedIsSaidWithWhatToDo)
{
    const std::string whole = tinyGguf("weights");
    const std::string noArchitecture
        = GgufBuilder().string("general.name", "weights").tensor("t", {8}, GgufBuilder::kF32, 32).bytes();
    const std::string downloaded = "The model file could not be loaded: it is damaged or incomplete. Remove the "
                                   "model in Settings and download it again.";
    auto own = [](const std::filesystem::path& file) {
        return file.string()
            + " could not be loaded: it is damaged, cut short or not a GGUF model that llama-server can run. Replace "
              "it with a complete model file, run scripts/use-own-model.sh again, then restart Mirel.";
    };
    const auto theirs = dir / "Models/mine.gguf";
    struct Case {
        const char* name;
        bool own; // the user's file linked in by the script, else downloaded
        std::string weights;
        std::string projector; // none for a model of the user's own
        std::string error; // none: it loads
        std::size_t starts; // of the server
    };
    const std::vector<Case> cases{
        {"the user's whole file", true, whole, "", "", 1},
        {"the user's file of four bytes", true, "GGUF", "", own(theirs), 0},
        {"the user's file cut short", true, whole.substr(0, whole.size() - 1), "", own(theirs), 0},
        {"the user's file without an architecture", true, noArchitecture, "", own(theirs), 1},
        {"downloaded weights cut short", false, whole.substr(0, whole.size() - 7), tinyGguf("projector"), downloaded,
            0},
        {"a downloaded projector that is no GGUF", false, whole, "projector", downloaded, 0},
        {"downloaded weights without an architecture", false, noArchitecture, tinyGguf("projector"), downloaded, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root());
        std::filesystem::remove(log.path());
        std::vector<std::pair<std::string, std::string>> placed{{"tiny.gguf", c.weights}};
        if (!c.projector.empty())
            placed.emplace_back("mmproj-tiny.gguf", c.projector);
        auto entry = modelWithFiles("acme/tiny-model", placed);
        if (c.own) {
            placeFile(theirs, c.weights);
            std::filesystem::create_directories(modelFolder());
            std::filesystem::create_symlink(theirs, modelFolder() / "tiny.gguf");
            ASSERT_TRUE(writeFileAtomically(modelFolder() / ".installed", entry["revision"].get<std::string>()));
            ASSERT_TRUE(writeFileAtomically(modelFolder() / ".own-model.json",
                nlohmann::json({{"file", "tiny.gguf"}, {"id", "acme/tiny-model"}, {"revision", entry["revision"]},
                                   {"sha256", sha256Hex(c.weights).value()}, {"size", c.weights.size()}})
                    .dump()));
        } else {
            install(entry, placed);
        }
        MirelLlama mirel(root(), writeCatalog({entry}),
            ServiceOptions{.executable = executable, .environment = {{"MIREL_FAKE_LLAMA_LOG", log.path().string()}}});
        EXPECT_EQ(mirel.ask(load()),
            c.error.empty() ? nlohmann::json({{"result", true}}) : nlohmann::json({{"error", c.error}}));
        EXPECT_EQ(log.events("start").size(), c.starts);
        if (c.starts == 1 && !c.error.empty()) {
            EXPECT_EQ(log.events("exit").at(0)["reason"], "model");
        }
        EXPECT_EQ(mirel.ask({{"action", "status"}})["result"]["models"][0]["loaded"], c.error.empty());
    }
}

TEST_F(ServerTest, AMissingServerProgramIsALaunchError)
{
    std::filesystem::remove(executable.parent_path() / "llama-server");
    script({});
    auto mirel = service();
    auto reply = mirel.ask(load());
    ASSERT_TRUE(reply.contains("error"));
    EXPECT_NE(reply["error"].get<std::string>().find("llama-server"), std::string::npos) << reply;
}

TEST_F(ServerTest, ClosingTheInputStopsTheServerWithExactlyOneSigterm)
{
    script({});
    // Only the service may end the server here, not the fake's own watch.
    auto mirel = service({{"MIREL_FAKE_LLAMA_NO_PARENT_WATCH", "1"}});
    ASSERT_EQ(mirel.ask(load()), nlohmann::json({{"result", true}}));
    mirel.harness().closeInput();
    auto status = mirel.harness().waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
    ASSERT_TRUE(waitForProcessEnd(serverPid(), 60s));
    // A second SIGTERM (the parent-death signal right behind ours) can hang
    // the real server for ever; the fake lingers after the first to see one.
    EXPECT_EQ(signalsOf(serverPid()), std::vector<nlohmann::json>{"SIGTERM"});
    ASSERT_EQ(log.events("exit").size(), 1u);
    EXPECT_EQ(log.events("exit")[0]["reason"], "SIGTERM") << "the server stopped before the service ended";
}

TEST_F(ServerTest, AKilledServiceTakesItsServerWithItByTheKillSignalAlone)
{
    script({});
    // The fake's own parent watch is off: only the kernel's parent-death
    // signal can end it.
    auto mirel = service({{"MIREL_FAKE_LLAMA_NO_PARENT_WATCH", "1"}});
    ASSERT_EQ(mirel.ask(load()), nlohmann::json({{"result", true}}));
    mirel.harness().kill(SIGKILL);
    ASSERT_TRUE(waitForProcessEnd(serverPid(), 60s)) << "the server outlived its service";
    EXPECT_TRUE(signalsOf(serverPid()).empty()) << "a dead service's server gets SIGKILL, never SIGTERM";
    EXPECT_TRUE(log.events("exit").empty()) << log.events("exit")[0];
}

} // namespace
} // namespace mirel::llama
