#include <algorithm>
#include <csignal>
#include <future>
#include <poll.h>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/file_descriptor.h"
#include "common/process/process_state.h"
#include "common/time/clock.h"
#include "src/model_service/closed_conversations.h"
#include "src/model_service/model_request.h"
#include "src/model_service/testing/fake_service_fixture.h"
#include "tests/support/wait_for.h"

namespace mirel_desktop_lib {
namespace {

using nlohmann::json;
using testing::FakeServiceTest;
using Outcome = tl::expected<json, std::string>;
using namespace std::chrono_literals;

class ModelRequest : public FakeServiceTest {
protected:
    [[nodiscard]] Outcome run(const json& request) { return run_model_request(service(), t.app, request); }
    // Each case of a table starts its own service, with `text` as its
    // script and an empty log: the previous one is stopped first.
    void fresh_start(const std::string& text)
    {
        std::filesystem::remove(log());
        std::filesystem::remove(script_path().string() + ".count");
        runtime().set_running_request(std::nullopt);
        script(text);
        auto slot = runtime().try_take_process();
        ASSERT_TRUE(slot);
        if (slot->process()) {
            stop_service(std::move(*slot->process()));
            slot->process().reset();
        }
    }
    // Starts the service as a request would and waits for it to end by
    // itself, unreaped: so the next request finds it, with nothing left to
    // chance about which comes first, the service's end or the request.
    void start_ended_service()
    {
        auto launch = service_launch(t.app, runtime().program_override());
        ASSERT_TRUE(launch) << launch.error();
        auto started = start_service(*launch);
        ASSERT_TRUE(started) << started.error();
        auto notifier = started->child().endNotifier();
        ASSERT_TRUE(notifier) << notifier.error();
        mirel::FileDescriptor ended(*notifier);
        pollfd end{ended.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&end, 1, 20'000), 1) << "the service did not end";
        auto slot = runtime().try_take_process();
        ASSERT_TRUE(slot);
        slot->process().emplace(std::move(*started));
    }
    // Starts a request on its own thread; the caller waits for its answer.
    std::future<Outcome> run_async(json request)
    {
        return std::async(std::launch::async, [this, request] { return run(request); });
    }
};

TEST_F(ModelRequest, FirstRequestStartsTheServiceBesideItsFoldersAndKeepsIt)
{
    auto first = run({{"action", "status"}});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["echo"], json({{"action", "status"}}));
    auto models = t.home() / "data/com.mirel.desktop/models";
    EXPECT_TRUE(std::filesystem::is_directory(models));
    auto runtimeFolder = t.home() / "resources/runtime";
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged()[0],
        "start " + models.string() + " " + (runtimeFolder / "catalog.json").string() + " " + runtimeFolder.string());
    ASSERT_TRUE(run({{"action", "status"}}));
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(ModelRequest, RequestLineIsCompactWithSortedKeys)
{
    json request = {{"model", "m"}, {"action", "chat"}, {"conversationID", nullptr}, {"audioRequestID", "k"},
        {"messagesJSON", "[]"}};
    ASSERT_TRUE(run(request));
    EXPECT_EQ(logged().at(1), R"({"action":"chat","audioRequestID":"k","conversationID":null,"messagesJSON":"[]","model":"m"})");
}

TEST_F(ModelRequest, ProgressReachesThePageAndTheResultTheCaller)
{
    script("read\nsend {\"event\":\"download\",\"received\":5}\nsend {\"result\":{\"a\":1}}\n");
    auto outcome = run({{"action", "download"}, {"model", "m"}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, json({{"a", 1}}));
    std::size_t from = 0;
    auto event = t.page->wait_for([](const auto& e) { return e.name == "model-progress"; }, from);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->payload, json({{"event", "download"}, {"received", 5}}));
}

TEST_F(ModelRequest, RepliesAndBrokenExchanges)
{
    struct Case {
        const char* reply; // script lines after the request was read
        Outcome expected;
        bool serviceKept;
    } cases[] = {
        {"send {\"result\":null}", json(nullptr), true},
        {"send {\"result\":[1,2]}\r", json({1, 2}), true},
        {"send {\"ok\":true}", tl::make_unexpected(std::string("The model returned no result.")), true},
        {"send {}", tl::make_unexpected(std::string("The model returned no result.")), true},
        {"send [\"event\"]", tl::make_unexpected(std::string("The model returned no result.")), true},
        {"send {\"error\":\"Choose a context size.\",\"result\":1}",
            tl::make_unexpected(std::string("Choose a context size.")), true},
        {"send {\"error\":5,\"result\":2}", json(2), true},
        {"send not json", tl::make_unexpected(std::string("The local inference engine returned an invalid response.")),
            false},
        {"send ", tl::make_unexpected(std::string("The local inference engine returned an invalid response.")), false},
        {"exit 0", tl::make_unexpected(std::string("The local inference engine stopped unexpectedly. Please retry.")),
            false},
        {"hex 7b22ff223a317d0a", tl::make_unexpected(std::string("stream did not contain valid UTF-8")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_NO_FATAL_FAILURE(fresh_start(std::string("@1 read\n@1 ") + c.reply + "\n"));
        EXPECT_EQ(run({{"action", "context"}}), c.expected);
        auto pids = starts();
        ASSERT_EQ(pids.size(), 1u);
        if (c.serviceKept) {
            EXPECT_FALSE(gone(pids[0]));
        } else {
            EXPECT_TRUE(gone(pids[0]));
        }
        // The next request is served, by a new service when the old one was stopped.
        auto next = run({{"action", "status"}});
        EXPECT_TRUE(next);
        EXPECT_EQ(starts().size(), c.serviceKept ? 1u : 2u);
    }
}

// A service that answered and has ended by itself since, before it read a
// byte of the next request, never took that request: a fresh service gets
// it, once. One that took the request and then ended is answered as a
// service that stopped, and the request is never sent twice.
TEST_F(ModelRequest, TheRequestAfterAServiceEndedByItselfGoesToAFreshOne)
{
    const std::string catalog = "/x/catalog.json cannot be read as Mirel's model catalog.";
    const Outcome stopped
        = tl::make_unexpected(std::string("The local inference engine stopped unexpectedly. Please retry."));
    const json echoed = {{"echo", {{"action", "status"}}}};
    struct Case {
        const char* what;
        std::string script;
        bool killAfterTheFirst = false;
        // Each of four requests in turn, how many services answered and how
        // many requests they read.
        std::vector<Outcome> expected;
        std::size_t starts;
        std::size_t read = 4;
    } cases[] = {
        // A last line without "\n" before the end of output is still the reply.
        {"it ends with its reply", "@1 read\n@1 hex 7b22726573756c74223a317d\n@1 exit 0\n", false,
            {json(1), echoed, echoed, echoed}, 2},
        {"it ends a moment after its reply", "@1 read\n@1 send {\"result\":1}\n@1 pause 300\n@1 exit 0\n", false,
            {json(1), echoed, echoed, echoed}, 2},
        {"it is killed between requests", "", true, {echoed, echoed, echoed, echoed}, 2},
        // As mirel-llama does at each start with a catalog it cannot use.
        {"every start says its error and ends", "send {\"error\":\"" + catalog + "\"}\nexit 0\n", false,
            {tl::make_unexpected(catalog), tl::make_unexpected(catalog), tl::make_unexpected(catalog),
                tl::make_unexpected(catalog)},
            4, 0},
        {"it ends once it has read the request", "@1 read\n@1 send {\"result\":1}\n@1 read\n@1 exit 0\n", false,
            {json(1), stopped, echoed, echoed}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(fresh_start(c.script));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(run({{"action", "status"}}), c.expected[i]);
            if (i == 0 && c.killAfterTheFirst) {
                const pid_t first = starts().at(0);
                ASSERT_EQ(::kill(first, SIGKILL), 0);
                ASSERT_TRUE(mirel::testing::waitFor(
                    [&] { return mirel::processState(first) == mirel::ProcessState::Ended; }));
            }
        }
        auto pids = starts();
        EXPECT_EQ(pids.size(), c.starts);
        // Only the last one still runs; each request reached a service once.
        for (std::size_t i = 0; i + 1 < pids.size(); ++i)
            EXPECT_TRUE(gone(pids[i]));
        auto lines = logged();
        EXPECT_EQ(std::size_t(std::count(lines.begin(), lines.end(), R"({"action":"status"})")), c.read);
    }
}

// As mirel-llama does on a catalog it cannot use: one error line at its
// start, then its end, before it reads anything. The request that finds it
// so, whatever its kind or length, is answered by the error the service
// gave, or else as a service that stopped, never by the pipe's error; the
// service is reaped, and the next request gets a fresh one.
TEST_F(ModelRequest, AServiceThatEndedBeforeTheRequestIsAnsweredByWhatItSaid)
{
    const std::string catalog = "/x/catalog.json cannot be read as Mirel's model catalog.";
    const std::string said = "@1 send {\"error\":\"" + catalog + "\"}\n";
    const std::string progress = "@1 send {\"event\":\"download\",\"received\":1}\n";
    const Outcome stopped
        = tl::make_unexpected(std::string("The local inference engine stopped unexpectedly. Please retry."));
    const std::string big(300'000, 'x'); // far beyond what the pipe holds
    struct Case {
        const char* what;
        std::string script; // before its end
        json request;
        Outcome expected;
        bool progressRelayed = false;
    } cases[] = {
        {"status", said, {{"action", "status"}}, tl::make_unexpected(catalog)},
        {"download", said, {{"action", "download"}, {"model", "m"}}, tl::make_unexpected(catalog)},
        {"chat", said, {{"action", "chat"}, {"audioRequestID", "c1"}, {"messagesJSON", "[]"}},
            tl::make_unexpected(catalog)},
        {"a line longer than the pipe holds", said, {{"action", "transcribe"}, {"audio", big}},
            tl::make_unexpected(catalog)},
        {"progress, then its error", progress + said, {{"action", "download"}, {"model", "m"}},
            tl::make_unexpected(catalog), true},
        {"nothing", "", {{"action", "status"}}, stopped},
        {"nothing, to a long line", "", {{"action", "transcribe"}, {"audio", big}}, stopped},
        // It never took the request, so a result cannot be its answer.
        {"a result", "@1 send {\"result\":1}\n", {{"action", "chat"}}, stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(fresh_start(c.script + "@1 exit 0\n"));
        ASSERT_NO_FATAL_FAILURE(start_ended_service());
        std::size_t from = t.page->events().size();
        EXPECT_EQ(run(c.request), c.expected);
        auto pids = starts();
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_TRUE(gone(pids[0]));
        // Relayed within the request, before its answer.
        auto events = t.page->events();
        EXPECT_EQ(std::count_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                      [](const auto& e) { return e.name == "model-progress"; }),
            c.progressRelayed ? 1 : 0);
        EXPECT_EQ(run({{"action", "status"}}), json({{"echo", {{"action", "status"}}}}));
        EXPECT_EQ(starts().size(), 2u);
    }
}

TEST_F(ModelRequest, ASecondRequestIsBusyAndACancelEndsTheFirst)
{
    script("@1 stall\n");
    auto first = run_async({{"action", "chat"}});
    ASSERT_TRUE(wait_for_log(R"({"action":"chat"})"));
    EXPECT_EQ(run({{"action", "status"}}), tl::make_unexpected(std::string(
        "The local model is busy. Wait for the current task or cancel it.")));
    runtime().cancel.notifyAll();
    EXPECT_EQ(first.get(), tl::make_unexpected(std::string("Canceled. Completed model files are kept so you can retry.")));
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(gone(starts()[0]));
    EXPECT_TRUE(run({{"action", "status"}}));
    EXPECT_EQ(starts().size(), 2u);
}

TEST_F(ModelRequest, AServiceFoundStoppedIsEndedAndTheNextRequestGetsAFreshOne)
{
    runtime().set_watch_timing({10ms, 100ms});
    struct Case {
        const char* when;
        const char* script;
        bool stopBeforeTheRequest;
        json request;
    } cases[] = {
        {"while it works on the reply", "@1 stall\n", false, {{"action", "chat"}}},
        // The next line is far beyond what the pipe holds: the write itself
        // waits on the stopped service.
        {"between requests", "", true, {{"action", "transcribe"}, {"audio", std::string(300'000, 'x')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        ASSERT_NO_FATAL_FAILURE(fresh_start(c.script));
        if (c.stopBeforeTheRequest) {
            ASSERT_TRUE(run({{"action", "status"}}));
            ASSERT_EQ(::kill(starts().at(0), SIGSTOP), 0);
        }
        auto waiting = run_async(c.request);
        ASSERT_TRUE(wait_for_log("start"));
        const pid_t stopped = starts().at(0);
        if (!c.stopBeforeTheRequest) {
            ASSERT_TRUE(wait_for_log(R"({"action":"chat"})"));
            ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
        }
        bool ended = waiting.wait_for(20s) == std::future_status::ready;
        if (!ended)
            runtime().cancel.notifyAll(); // so that the test ends either way
        ASSERT_TRUE(ended) << "the request still waits on the stopped service";
        EXPECT_EQ(waiting.get(),
            tl::make_unexpected(std::string("The local inference engine stopped unexpectedly. Please retry.")));
        EXPECT_TRUE(gone(stopped));
        EXPECT_TRUE(run({{"action", "status"}}));
        EXPECT_EQ(starts().size(), 2u);
    }
}

TEST_F(ModelRequest, AServiceStoppedForAMomentAndLetGoIsKept)
{
    // A look every 5 ms; a minute stopped to end it.
    runtime().set_watch_timing({5ms, 60s});
    script("@1 read\n@1 pause 200\n@1 send {\"result\":\"late\"}\n");
    auto first = run_async({{"action", "chat"}});
    ASSERT_TRUE(wait_for_log(R"({"action":"chat"})"));
    const pid_t service = starts().at(0);
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    ASSERT_TRUE(mirel::testing::waitFor([&] { return mirel::processState(service) == mirel::ProcessState::Stopped; }));
    // Many looks find it stopped meanwhile.
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::kill(service, SIGCONT), 0);
    EXPECT_EQ(first.get(), json("late"));
    EXPECT_FALSE(gone(service));
    EXPECT_TRUE(run({{"action", "status"}}));
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(ModelRequest, ACancelWithNothingRunningDoesNotTouchTheNextRequest)
{
    runtime().cancel.notifyAll();
    runtime().cancel_request_by_id("k");
    EXPECT_TRUE(run({{"action", "chat"}, {"audioRequestID", "k"}}));
}

TEST_F(ModelRequest, CancelByKeyHitsOnlyTheRequestWithThatKey)
{
    script("@1 stall\n");
    auto first = run_async({{"action", "speech"}, {"audioRequestID", "a1"}});
    ASSERT_TRUE(wait_for_log(R"("audioRequestID":"a1")"));
    runtime().cancel_request_by_id("a2");
    runtime().cancel_request_by_id("a1 ");
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    runtime().cancel_request_by_id("a1");
    EXPECT_EQ(first.get(), tl::make_unexpected(std::string("Canceled. Completed model files are kept so you can retry.")));
    EXPECT_TRUE(gone(starts().at(0)));
}

TEST_F(ModelRequest, ClosedConversationsAreRefusedBeforeAnythingIsSent)
{
    t.states.closed_conversations->close("c1");
    EXPECT_EQ(run({{"action", "chat"}, {"conversationID", "c1"}}),
        tl::make_unexpected(std::string("Conversation closed.")));
    // The service started for it stays, and saw no request.
    ASSERT_TRUE(wait_for_log("start"));
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_FALSE(gone(starts()[0]));
    EXPECT_EQ(logged().size(), 1u);
    // Null, missing or other ids are not checked.
    EXPECT_TRUE(run({{"action", "chat"}, {"conversationID", nullptr}}));
    EXPECT_TRUE(run({{"action", "chat"}, {"conversationID", "c2"}}));
    EXPECT_TRUE(run({{"action", "chat"}, {"audioRequestID", "c1"}}));
}

TEST_F(ModelRequest, AnHourOnTheClockStopsTheServiceAndActivityIsStillRecorded)
{
    mirel::ManualClock clock;
    runtime().set_clock(clock);
    script("@1 stall\n");
    auto late = run_async({{"action", "chat"}});
    ASSERT_TRUE(wait_for_log(R"({"action":"chat"})"));
    clock.advance(std::chrono::seconds(3599));
    EXPECT_EQ(late.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.advance(std::chrono::seconds(1));
    bool ended = late.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended)
        runtime().cancel.notifyAll(); // so that the test ends either way
    ASSERT_TRUE(ended) << "the request outlived its hour";
    EXPECT_EQ(late.get(), tl::make_unexpected(std::string("The model operation timed out. Please retry.")));
    ASSERT_FALSE(starts().empty());
    EXPECT_TRUE(gone(starts().at(0)));
    EXPECT_EQ(runtime().last_activity(), clock.now());

    // Status, download, remove and context are not activity; the others are.
    struct Case {
        const char* action;
        bool activity;
    } cases[] = {{"status", false}, {"download", false}, {"remove", false}, {"context", false}, {"chat", true},
        {"load", true}, {"speech", true}, {"transcribe", true}};
    for (const auto& c : cases) {
        runtime().set_last_activity(std::nullopt);
        clock.advance(std::chrono::seconds(1));
        EXPECT_TRUE(run({{"action", c.action}}));
        EXPECT_EQ(runtime().last_activity(), c.activity ? std::optional(clock.now()) : std::nullopt) << c.action;
    }
}

TEST_F(ModelRequest, AMissingProgramFailsWithTheStartSentence)
{
    runtime().set_program_override(t.home() / "nowhere/mirel-llama");
    auto outcome = run({{"action", "status"}});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Could not start Mirel’s llama.cpp engine: No such file or directory");
}

TEST_F(ModelRequest, LongLinesBothWays)
{
    // Far beyond the pipe's buffer and the 8192-byte reads.
    std::string big(300'000, 'x');
    auto outcome = run({{"action", "transcribe"}, {"audio", big}});
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ((*outcome)["echo"]["audio"], big);
}

TEST(ModelClientNames, HelperPathReplacesTheLastComponent)
{
    EXPECT_EQ(helper_path("/opt/Mirel/mirel-desktop"), std::filesystem::path("/opt/Mirel/mirel-llama"));
    EXPECT_EQ(helper_path("/a b/x"), std::filesystem::path("/a b/mirel-llama"));
}

} // namespace
} // namespace mirel_desktop_lib
