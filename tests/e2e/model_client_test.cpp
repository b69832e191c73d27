// The local model client of mirel-desktop as the page and the widget see it:
// against the real mirel-llama beside it, and against the fake service
// beside a copy of the desktop program where a test needs stalls, broken
// replies or the exact request lines.

#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/json/json_lines.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/process_tree.h"
#include "tests/support/wait_for.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::ChildHarness;
using testing::TempDir;
using namespace std::chrono_literals;

// The catalog id that every test's requests name and that `omniCatalog` lists; a model name
// differing from it by one trailing space is refused as unknown.
constexpr const char* kOmni = "LiquidAI/LFM3-Omni-2B-GGUF";
// The machine the service is told it runs on, passed as MIREL_TEST_HARDWARE_PROFILE both to the
// desktop in `startDesktop` and to the service run directly in the first test, so both see the
// same machine.
constexpr const char* kRoomyMachine
    = R"({"memoryBytes":34359738368,"cores":8,"freeBytes":500000000000,"device":"Test CPU"})";
// The exact sentence a request gets while another holds the model.
constexpr const char* kBusy = "The local model is busy. Wait for the current task or cancel it.";
// The exact sentence a request gets when it is stopped by a cancel or by closing its conversation.
constexpr const char* kCanceled = "Canceled. Completed model files are kept so you can retry.";

// The whole line the desktop answers a call with, so EXPECT_EQ against these fails on any extra or
// missing key, not only on a different value.
json resolved(int id, json value) { return {{"id", id}, {"resolve", std::move(value)}}; }
json rejected(int id, std::string sentence) { return {{"id", id}, {"reject", std::move(sentence)}}; }

// The omni model with small files, as the test catalog lists it.
json omniCatalog()
{
    // The revision and hash are filler strings; downloadBytes and the one file's size agree at 3
    // bytes.
    json model = {{"id", kOmni}, {"name", "LFM3 Omni 2B"}, {"revision", std::string(40, 'a')}, {"maxContext", 32768},
        {"minimumMemoryGB", 8}, {"description", "d"}, {"license", "l"}, {"downloadBytes", 3}, {"qualityRank", 60},
        {"capabilities", {"chat", "speech", "transcribe"}}, {"voices", {"female", "male"}},
        {"files", {{{"path", "w.gguf"}, {"size", 3}, {"hash", std::string(64, 'b')}, {"sha256", true}}}}};
    // The catalog's only model, so `models[0]` in the status answer is this one.
    return json::array({model});
}

// The desktop started with the catalog above, either beside the real mirel-llama or, after
// `useFakeService`, as a copy beside the fake; the helpers below read what the fake logged.
class ModelClient : public testing::DesktopBridge {
protected:
    // The catalog is written before any test starts the desktop; one test replaces it with a
    // folder before doing so.
    void SetUp() override
    {
        // Runs before the catalog is written, since the writes below go into `resources_`.
        DesktopBridge::SetUp();
        std::filesystem::create_directories(resources_ / "runtime");
        std::ofstream(resources_ / "runtime/catalog.json") << omniCatalog().dump();
    }
    // The fake's variables are passed in every test; the script path is where `useFakeService`
    // writes.
    void startDesktop()
    {
        start({{"MIREL_TEST_HARDWARE_PROFILE", kRoomyMachine}, {"FAKE_LLAMA_LOG", llamaLog().string()},
            {"FAKE_LLAMA_SCRIPT", (home_ / "llama.script").string()}});
    }
    // Runs a copy of the desktop program with the fake service beside it.
    void useFakeService(const std::string& script)
    {
        // Must run before `startDesktop`, since it changes the program `program_` names; the
        // copy's mirel-llama beside it is a symlink to the fake.
        std::filesystem::create_directories(bin_.path());
        std::filesystem::copy_file(testing::buildDirectory() / "bundle/mirel-desktop", bin_ / "mirel-desktop");
        std::filesystem::create_symlink(testing::buildDirectory() / "tests/fakes/fake-llama", bin_ / "mirel-llama");
        program_ = bin_ / "mirel-desktop";
        // Script lines begin "@N", where N counts the fake's starts: in the broken-replies test,
        // "@1" serves the first start and "@3" both reads of the third start.
        std::ofstream(home_ / "llama.script") << script;
    }
    std::filesystem::path models() const { return home_ / "data/com.mirel.desktop/models"; }
    std::filesystem::path llamaLog() const { return home_ / "llama.log"; }

    // The fake service's log: "<pid> start ..." and "<pid> <request line>".
    std::vector<std::string> logged() const
    {
        // Re-reads the whole log on each call, so results cover every start so far; a missing log
        // gives no lines.
        std::vector<std::string> lines;
        std::ifstream in(llamaLog());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> requestsLogged() const
    {
        std::vector<std::string> lines;
        for (const auto& line : logged()) {
            // Drops the pid and its space; a line with no space stays whole, as npos plus one is
            // zero.
            auto text = line.substr(line.find(' ') + 1);
            if (!text.starts_with("start "))
                lines.push_back(text);
        }
        return lines;
    }
    std::vector<pid_t> starts() const
    {
        std::vector<pid_t> pids;
        // Pids come in the order the fake logged its starts, so `starts()[0]` is the first
        // service.
        for (const auto& line : logged()) {
            auto space = line.find(' ');
            if (line.compare(space + 1, 6, "start ") == 0)
                pids.push_back(std::stoi(line.substr(0, space)));
        }
        return pids;
    }
    bool waitForLog(const std::string& text) const
    {
        // Polls the whole log every 5 ms for up to 20 s; false at the deadline, which callers
        // assert on.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& line : logged()) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // A pid not above zero never counts as gone; a process still listed in /proc, even one that
    // ended but is not yet reaped, is not gone either.
    static bool gone(pid_t pid) { return pid > 0 && !std::filesystem::exists("/proc/" + std::to_string(pid)); }

    // Only sends: unlike `call` it does not wait, so the answer is read later with `answer(id)`
    // while other requests go in between.
    void invoke(int id, const std::string& command, json args)
    {
        ASSERT_TRUE(desktop_->writeJson({{"id", id}, {"invoke", command}, {"args", std::move(args)}}));
    }
    json summarizeArgs(const std::string& conversation)
    {
        // The source and budget are fixed; only the conversation id varies, and the fake logs it
        // as audioRequestID.
        return {{"model", kOmni}, {"conversationId", conversation}, {"source", "notes"}, {"budget", 320}};
    }

    TempDir bin_;
};

TEST_F(ModelClient, RuntimeStatusIsTheServiceResultUnchanged)
{
    // The models folder appears only once a service has run, so its absence here and presence
    // below shows the first request started one.
    startDesktop();
    EXPECT_FALSE(std::filesystem::exists(models()));
    auto answer = call(1, "runtime_status", json::object());
    ASSERT_TRUE(answer.contains("resolve")) << answer;
    EXPECT_TRUE(std::filesystem::is_directory(models()));

    // The same service asked directly gives the same object, keys and nesting included.
    ChildHarness direct({.executable = testing::buildDirectory() / "bundle/mirel-llama",
        .arguments = {models().string(), (resources_ / "runtime/catalog.json").string()},
        .environment = {{"MIREL_TEST_HARDWARE_PROFILE", kRoomyMachine}}});
    // A status request written straight to the service; the desktop's `resolve` must equal the
    // service's `result` member.
    ASSERT_TRUE(direct.writeLine(R"({"action":"status"})"));
    auto reply = direct.readJson();
    ASSERT_TRUE(reply);
    EXPECT_EQ(answer["resolve"], (*reply)["result"]);
    EXPECT_EQ(answer["resolve"]["models"][0]["id"], kOmni);
}

TEST_F(ModelClient, ModelCommandsCheckTheirArgumentsBeforeAnythingIsSent)
{
    startDesktop();
    // One trailing space, so an exact catalog match fails.
    std::string spaced = std::string(kOmni) + " ";
    // Each case is refused by the desktop before any service starts.
    struct Case {
        const char* command;
        json args;
        const char* sentence;
    } cases[] = {
        {"configure_model", {{"model", kOmni}, {"contextSize", 12288}, {"load", false}},
            "Choose a supported context size."},
        {"configure_model", {{"model", kOmni}, {"contextSize", 65536}, {"load", true}},
            "Choose a supported context size."},
        {"configure_model", {{"model", kOmni}, {"contextSize", 0}, {"load", false}}, "Choose a supported context size."},
        {"configure_model", {{"model", kOmni}, {"contextSize", 4294967295u}, {"load", false}},
            "Choose a supported context size."},
        {"configure_model", {{"model", kOmni}, {"contextSize", 4294967296u}, {"load", false}},
            "invalid args `contextSize` for command `configure_model`: invalid value: integer `4294967296`, expected "
            "a non-negative 32-bit integer"},
        {"configure_model", {{"model", spaced}, {"contextSize", 4096}, {"load", false}}, "Unknown model."},
        {"download_model", {{"model", spaced}}, "Choose a model from the catalog."},
        {"remove_model", {{"model", spaced}}, "Unknown model."},
    };
    // Ids count from 1, so each expected rejection carries its case's id.
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        EXPECT_EQ(call(id, c.command, c.args), rejected(id, c.sentence)) << c.command << " " << c.args;
    }
    // No service was ever started: it would have made the models folder.
    EXPECT_FALSE(std::filesystem::exists(models()));
    // Nothing at all to send resolves at once.
    EXPECT_EQ(call(20, "configure_model", {{"model", kOmni}, {"load", false}}), resolved(20, nullptr));
    // A request with nothing to configure resolves without starting a service either.
    EXPECT_FALSE(std::filesystem::exists(models()));
}

TEST_F(ModelClient, ConfigureAndRemoveReachTheRealService)
{
    startDesktop();
    // With load false the context size is only stored, under the model id, in the service's
    // settings file.
    EXPECT_EQ(call(1, "configure_model", {{"model", kOmni}, {"contextSize", 4096}, {"load", false}}),
        resolved(1, nullptr));
    std::ifstream settings(models() / "context-settings.json");
    // Parsed without exceptions: an unreadable file gives a discarded value and the check below
    // fails instead of throwing.
    json stored = json::parse(settings, nullptr, false);
    EXPECT_EQ(stored[kOmni], 4096) << stored;
    EXPECT_EQ(call(2, "remove_model", {{"model", kOmni}}), resolved(2, nullptr));
    // The service's own refusal comes back unchanged.
    auto load = call(3, "configure_model", {{"model", kOmni}, {"load", true}});
    // Nothing was downloaded, so loading is refused by the service, and its sentence passes
    // through.
    EXPECT_EQ(load, rejected(3, "Download this model in Settings first.")) << load;
}

// The real service, given a catalog it cannot use (a folder), says so in one
// line at each start and ends: every request gets that sentence, never the
// one of a service that stopped.
TEST_F(ModelClient, EveryRequestGetsTheSentenceOfAServiceThatEndsAtItsStart)
{
    // A folder in the catalog's place: the service cannot read it at any start.
    const auto catalog = resources_ / "runtime/catalog.json";
    std::filesystem::remove(catalog);
    std::filesystem::create_directory(catalog);
    startDesktop();
    const std::string sentence = catalog.string()
        + " cannot be read as Mirel's model catalog. Delete it and build Mirel again (bash scripts/build.sh "
          "--release), which puts the shipped catalog back, then start Mirel again.";
    // Each call starts a new service, which ends again, and each call gets the same catalog
    // sentence, not the stopped-service one.
    for (int id = 1; id <= 8; ++id)
        EXPECT_EQ(call(id, "runtime_status", json::object()), rejected(id, sentence));
}

// A service killed while no request runs never saw the next one: a fresh
// service answers it.
TEST_F(ModelClient, AServiceKilledBetweenRequestsIsReplacedForTheNext)
{
    startDesktop();
    ASSERT_TRUE(call(1, "runtime_status", json::object()).contains("resolve"));
    pid_t service = -1;
    // The service is found by name among the desktop's direct children; it exists because request
    // 1 started it.
    for (pid_t child : testing::childrenOf(desktop_->pid())) {
        if (testing::processName(child) == "mirel-llama")
            service = child;
    }
    ASSERT_GT(service, 0) << "no service below the program";
    ASSERT_EQ(::kill(service, SIGKILL), 0);
    // Waits until the kill has taken effect, so request 2 meets a service that is already dead.
    ASSERT_TRUE(testing::waitFor([&] { return !testing::isRunning(service); }, 20s));
    auto answer = call(2, "runtime_status", json::object());
    EXPECT_TRUE(answer.contains("resolve")) << answer;
}

TEST_F(ModelClient, SecondRequestIsBusyAndCancelStopsTheStalledService)
{
    // The first service never answers its request.
    useFakeService("@1 stall\n");
    startDesktop();
    invoke(1, "summarize_conversation", summarizeArgs("c1"));
    // Waits until the summary reached the service, so the busy refusal below comes from a request
    // that holds the model.
    ASSERT_TRUE(waitForLog(R"("action":"chat")"));
    EXPECT_EQ(call(2, "runtime_status", json::object()), rejected(2, kBusy));
    // Answered at once while the model works.
    EXPECT_EQ(call(3, "close_conversation", {{"conversationId", "other"}}), resolved(3, nullptr));
    EXPECT_EQ(call(4, "cancel_model_operation", json::object()), resolved(4, nullptr));
    // The cancel stops the stalled request and ends its service.
    EXPECT_EQ(answer(1), rejected(1, kCanceled));
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(gone(starts()[0]));
    // The next request starts a new service.
    auto status = call(5, "runtime_status", json::object());
    // The second start has no script lines, and its answer holds the request as the fake received
    // it, under `echo`.
    EXPECT_EQ(status["resolve"]["echo"], json({{"action", "status"}})) << status;
    EXPECT_EQ(starts().size(), 2u);
}

TEST_F(ModelClient, RequestsReadBeforeTheEndOfInputAreStillAnswered)
{
    // The service answers only after the page's input has ended.
    useFakeService("@1 read\n@1 pause 300\n@1 send {\"result\":{\"late\":true}}\n");
    startDesktop();
    invoke(1, "runtime_status", json::object());
    invoke(2, "notch_message", {{"message", {{"type", "hello"}}}});
    // Both requests were sent, but neither answered, when input ends; the desktop still answers
    // them and then exits with 0.
    desktop_->closeInput();
    EXPECT_EQ(answer(1), resolved(1, {{"late", true}}));
    EXPECT_EQ(answer(2), resolved(2, nullptr));
    auto status = desktop_->waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
}

TEST_F(ModelClient, ClosingTheConversationCancelsItsSummaryAndRefusesTheNext)
{
    useFakeService("@1 stall\n");
    startDesktop();
    invoke(1, "summarize_conversation", summarizeArgs("c1"));
    // The summary's conversation id reaches the service as audioRequestID; waiting for it ensures
    // the request is running before the close.
    ASSERT_TRUE(waitForLog(R"("audioRequestID":"c1")"));
    EXPECT_EQ(call(2, "close_conversation", {{"conversationId", "c1"}}), resolved(2, nullptr));
    EXPECT_EQ(answer(1), rejected(1, kCanceled));
    EXPECT_TRUE(gone(starts().at(0)));
    // Refused by the desktop without a second service request; the log below holds only the first.
    EXPECT_EQ(call(3, "summarize_conversation", summarizeArgs("c1")), rejected(3, "Conversation closed."));
    // The summary request as the service saw it.
    auto requests = requestsLogged();
    ASSERT_EQ(requests.size(), 1u);
    json sent = json::parse(requests[0]);
    EXPECT_EQ(sent["action"], "chat");
    EXPECT_EQ(sent["conversationID"], "c1");
    // The summary prompt sent as the conversation's first message.
    EXPECT_TRUE(json::parse(sent["messagesJSON"].get<std::string>())[0]["content"].get<std::string>().starts_with(
        "Summarize conversation data into compact session notes, at most 40 words. Merge"));
}

TEST_F(ModelClient, BrokenRepliesGiveTheirSentencesAndAnErrorKeepsTheService)
{
    // Four requests across three starts: the first start sends text that is not JSON, the second
    // ends, the third answers twice.
    useFakeService("@1 read\n@1 send not json\n"
                   "@2 read\n@2 exit 0\n"
                   "@3 read\n@3 send {\"ok\":true}\n"
                   "@3 read\n@3 send {\"error\":\"Choose a context size.\"}\n");
    startDesktop();
    // Request 1 gets the invalid-response sentence, request 2 the stopped-service sentence,
    // request 3 no-result for a line with neither result nor error.
    EXPECT_EQ(call(1, "runtime_status", json::object()),
        rejected(1, "The local inference engine returned an invalid response."));
    EXPECT_EQ(call(2, "runtime_status", json::object()),
        rejected(2, "The local inference engine stopped unexpectedly. Please retry."));
    EXPECT_EQ(call(3, "runtime_status", json::object()), rejected(3, "The model returned no result."));
    // An error line rejects only its request: the third service stays, answers request 5 by echo,
    // and the start count stays at 3.
    EXPECT_EQ(call(4, "runtime_status", json::object()), rejected(4, "Choose a context size."));
    EXPECT_TRUE(call(5, "runtime_status", json::object()).contains("resolve"));
    EXPECT_EQ(starts().size(), 3u);
}

TEST_F(ModelClient, ProgressLinesReachThePage)
{
    useFakeService("@1 read\n@1 send {\"event\":\"download\",\"progress\":0.5}\n"
                   "@1 send {\"event\":\"download\",\"progress\":1}\n@1 send {\"result\":{\"done\":true}}\n");
    startDesktop();
    // The call resolves null although the final result carries `done`; the two progress lines
    // reach the page as events before it.
    EXPECT_EQ(call(1, "download_model", {{"model", kOmni}}), resolved(1, nullptr));
    ASSERT_EQ(pending_.size(), 2u);
    EXPECT_EQ(pending_[0], json::parse(R"({"event":"model-progress","payload":{"event":"download","progress":0.5}})"));
    EXPECT_EQ(pending_[1], json::parse(R"({"event":"model-progress","payload":{"event":"download","progress":1}})"));
    // The download request exactly as the service read it, keys in this order.
    EXPECT_EQ(requestsLogged(), std::vector<std::string>{R"({"action":"download","model":"LiquidAI/LFM3-Omni-2B-GGUF"})"});
}

TEST_F(ModelClient, VoiceApiGetsExactlyOneVoiceResult)
{
    // No script lines: the service echoes each request.
    useFakeService("");
    // The widget's side: it waits for the page's "go", sends a speech request for a model not in
    // the catalog, waits for its result, then sends one for the omni model.
    script("await go\n"
           "send {\"type\":\"voice-api\",\"id\":\"a2\",\"action\":\"speech\",\"model\":\"other\"}\n"
           "await voice-result\n"
           "send {\"type\":\"voice-api\",\"id\":\"a1\",\"action\":\"speech\",\"model\":\"LiquidAI/LFM3-Omni-2B-GGUF\","
           "\"text\":\"Hi\",\"voice\":\"female\"}\n"
           "await a1\nawait marker\n");
    startDesktop();
    EXPECT_EQ(send(1, {{"type", "go"}}), resolved(1, nullptr));
    // A wrong model is answered without starting the service.
    auto refused = next("fake-read");
    // Skips lines the widget read that are not voice results.
    while (!refused.is_null() && refused["payload"]["line"].get<std::string>().find("voice-result") == std::string::npos)
        refused = next("fake-read");
    EXPECT_EQ(refused["payload"]["line"],
        R"({"error":"Choose a downloaded local audio model.","id":"a2","type":"voice-result"})");
    // The wrong model was refused without any service start.
    EXPECT_TRUE(starts().empty());

    auto first = next("fake-read");
    while (!first.is_null() && first["payload"]["line"].get<std::string>().find("voice-result") == std::string::npos)
        first = next("fake-read");
    ASSERT_FALSE(first.is_null());
    json result = json::parse(first["payload"]["line"].get<std::string>());
    // The request as the service saw it: fields the widget did not send, such as audio, come as
    // null, and the id becomes audioRequestID.
    json request = json::parse(
        R"({"action":"speech","audio":null,"audioRequestID":"a1","model":"LiquidAI/LFM3-Omni-2B-GGUF","text":"Hi","voice":"female"})");
    EXPECT_EQ(result, json({{"echo", request}, {"id", "a1"}, {"type", "voice-result"}}));
    EXPECT_EQ(requestsLogged(), std::vector<std::string>{request.dump()});

    // Exactly one answer each: nothing more reaches the widget before the marker.
    EXPECT_EQ(send(2, {{"type", "marker"}}), resolved(2, nullptr));
    // The marker, which the page sent after both results, is the next line read, so neither
    // request got a second answer.
    auto after = next("fake-read");
    EXPECT_EQ(after["payload"]["line"], R"({"type":"marker"})");
    EXPECT_EQ(starts().size(), 1u);
    EXPECT_EQ(requestsLogged().size(), 1u);
}

TEST_F(ModelClient, VoiceCancelWithTheSameIdCancelsTheRequest)
{
    useFakeService("@1 stall\n");
    // The transcribe request stalls, then the widget sends a cancel for another id and later one
    // for its own, each after the page's cue.
    script("await go\n"
           "send {\"type\":\"voice-api\",\"id\":\"a1\",\"action\":\"transcribe\",\"model\":\"LiquidAI/LFM3-Omni-2B-GGUF\","
           "\"audio\":\"UklGRg==\"}\n"
           "await cancel-other\nsend {\"type\":\"voice-cancel\",\"id\":\"a2\"}\n"
           "await cancel-now\nsend {\"type\":\"voice-cancel\",\"id\":\"a1\"}\n"
           "await marker\n");
    startDesktop();
    EXPECT_EQ(send(1, {{"type", "go"}}), resolved(1, nullptr));
    ASSERT_TRUE(waitForLog(R"("audioRequestID":"a1")"));
    // Another id changes nothing: the request still holds the service.
    EXPECT_EQ(send(2, {{"type", "cancel-other"}}), resolved(2, nullptr));
    // After the cancel for a2 the request still holds the service, so a new request is refused as
    // busy.
    EXPECT_EQ(call(3, "runtime_status", json::object()), rejected(3, kBusy));
    EXPECT_EQ(send(4, {{"type", "cancel-now"}}), resolved(4, nullptr));
    json answerLine;
    // Stops at the first voice result; a null line means nothing more was read.
    for (auto read = next("fake-read"); !read.is_null(); read = next("fake-read")) {
        if (read["payload"]["line"].get<std::string>().find("voice-result") != std::string::npos) {
            answerLine = json::parse(read["payload"]["line"].get<std::string>());
            break;
        }
    }
    EXPECT_EQ(answerLine, json({{"error", kCanceled}, {"id", "a1"}, {"type", "voice-result"}}));
    // The cancel for a1 ended the stalled service and gave the cancel sentence as that request's
    // error.
    EXPECT_TRUE(gone(starts().at(0)));
    // The voice-cancel messages were handled, not relayed to the page.
    EXPECT_EQ(send(5, {{"type", "marker"}}), resolved(5, nullptr));
    for (const auto& line : pending_)
        EXPECT_NE(line["payload"].value("type", ""), "voice-cancel") << line;
}

} // namespace
} // namespace mirel
