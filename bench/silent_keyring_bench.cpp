// mirel-desktop beside a keyring that takes calls and never answers (a fake
// Secret Service on a private session bus), Gmail and Calendar switched on
// so that every prompt asks the keyring for its connections, the real
// mirel-llama answering through the fake inference server at once.
// docs/google.md promises that such a keyring holds a prompt for at most
// 1.5 s: the time from a chat call on the page bridge to its answer, and
// from the services page's status call to its failure, the median of
// several each (goals: at most 2 s, the keyring's 1.5 s and the program's
// own way).
// Run: cmake -DMIREL_BENCH=ON, then build/bench/bench_silent_keyring [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/goals.h"
#include "tests/support/child_harness.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/omni_installation.h"
#include "tests/support/private_bus.h"

namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::TempDir;
using nlohmann::json;

constexpr double kGoalSeconds = 2;

// The answer to `id` on the page bridge; the events on the way are passed over.
std::optional<json> answer(ChildHarness& desktop, int id)
{
    while (auto line = desktop.readJson(60s)) {
        if (line->contains("id") && (*line)["id"] == id)
            return line;
    }
    return std::nullopt;
}

std::optional<json> call(ChildHarness& desktop, int id, const std::string& command, json args)
{
    if (!desktop.writeJson({{"id", id}, {"invoke", command}, {"args", std::move(args)}}))
        return std::nullopt;
    return answer(desktop, id);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    mirel::bench::Goals goals;
    const std::string chatFigure = "a prompt beside a silent keyring, chat call to its answer, median";
    const std::string statusFigure = "the services page beside a silent keyring, status call to its failure, median";
    auto notMeasured = [&](const std::string& why) {
        goals.notMeasured(chatFigure, why);
        goals.notMeasured(statusFigure, why);
        return goals.status();
    };

    TempDir busFolder, home;
    mirel::testing::ResourceDir resources;
    std::optional<ChildHarness> bus;
    std::string address;
    if (!mirel::testing::startPrivateBus(busFolder.path(), bus, address))
        return notMeasured("the private session bus did not start");
    ChildHarness keyring({.executable = mirel::testing::buildDirectory() / "fakes/fake-secret-service",
        .environment = {{"DBUS_SESSION_BUS_ADDRESS", address}}});
    if (auto ready = keyring.readJson(60s); !ready || (*ready)["call"] != "ready")
        return notMeasured("the fake Secret Service did not start");

    mirel::testing::placeFakeNotch(resources.path());
    json answers = json::array();
    for (int i = 0; i <= rounds; ++i)
        answers.push_back(
            {{"body", mirel::testing::completion({{"role", "assistant"}, {"content", "Hello."}}, 40)}});
    auto environment = mirel::testing::installOmni(
        home.path(), resources.path(), home / "bin", answers, home / "server-log.jsonl");
    environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
    ChildHarness desktop({.executable = home / "bin/mirel-desktop",
        .arguments = {"--page-bridge=stdio"},
        .environment = mirel::testing::bridgedDesktopEnvironment(resources.path(), home.path(), environment)});
    if (!desktop.started())
        return notMeasured("mirel-desktop did not start: " + desktop.startError());

    int id = 0;
    auto configured = call(desktop, ++id, "notch_message",
        {{"message",
            {{"type", "config"},
                {"globalAccess", {{"screenEnabled", false}, {"services", {{"gmail", true}, {"calendar", true}}}}}}}});
    if (!configured || configured->contains("reject"))
        return notMeasured("the configuration was not taken");
    auto chat = [&] {
        return call(desktop, ++id, "chat",
            {{"model", mirel::testing::kOmni}, {"messages", {{{"role", "user"}, {"content", "Hi"}}}},
                {"conversationContext", {{"agentId", "agent-1"}, {"conversationId", "tab-1"}}}});
    };
    // The first prompt also starts the model.
    if (auto first = chat(); !first || first->value("resolve", json()) != "Hello.")
        return notMeasured("the first prompt was not answered");

    auto timed = [](auto work) {
        auto started = std::chrono::steady_clock::now();
        bool done = work();
        return done ? std::optional(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count())
                    : std::nullopt;
    };
    std::vector<double> chats, statuses;
    for (int i = 0; i < rounds; ++i) {
        auto took = timed([&] {
            auto answered = chat();
            return answered && answered->value("resolve", json()) == "Hello.";
        });
        if (!took)
            return notMeasured("a prompt was not answered");
        chats.push_back(*took);
    }
    for (int i = 0; i < rounds; ++i) {
        auto took = timed([&] {
            auto answered = call(desktop, ++id, "google_status", json::object());
            return answered && answered->contains("reject");
        });
        if (!took)
            return notMeasured("the status call did not fail");
        statuses.push_back(*took);
    }
    goals.atMost(chatFigure, median(chats), kGoalSeconds, "s");
    goals.atMost(statusFigure, median(statuses), kGoalSeconds, "s");
    desktop.closeInput();
    (void)desktop.waitExit(60s);
    return goals.status();
}
