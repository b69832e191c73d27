// The desktop's own share of a chat turn: one turn of three calculator
// rounds and a final answer against a model that answers at once, so all
// that is measured is the loop (transcript and request building, call
// parsing, the calculator, result wrapping). Goal: a median of at most 2 ms
// per round.
// Run: cmake -DMIREL_BENCH=ON, then build/bench/bench_tool_loop --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include <string>
#include <vector>

#include "src/agent_tools/model_round.h"
#include "src/agent_tools/tool_loop.h"

namespace {

using namespace mirel_desktop_lib::agent_tools;
using nlohmann::json;

constexpr int kRounds = 4; // three with a calculate call, one with the reply

json calculate_answer(int round)
{
    json call{{"id", "call-" + std::to_string(round)}, {"type", "function"},
        {"function", {{"name", "calculate"}, {"arguments", R"({"expression":"12.5 * 3200 + (7 - 2) / 4"})"}}}};
    return {{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", {call}}}},
        {"usage", {{"total_tokens", 900 + round}}}, {"contextSize", 32768}};
}

void ToolLoopTurnOfThreeCalculations(benchmark::State& state)
{
    // A conversation of some length, as a tab has after a while.
    std::vector<Message> messages;
    for (int i = 0; i < 20; ++i) {
        messages.push_back({"user", std::string(400, 'q')});
        messages.push_back({"assistant", std::string(800, 'a')});
    }
    messages.push_back({"user", "What is 12.5 * 3200 + (7 - 2) / 4, three times over?"});
    const std::vector<json> answers = {calculate_answer(1), calculate_answer(2), calculate_answer(3),
        json{{"message", {{"role", "assistant"}, {"content", "It is 40001.25."}}}}};

    ToolLoopInput input{.messages = messages,
        .tools = {calculate_definition(), capture_screen_definition()},
        .model = std::string(kOmniModel),
        .conversation_id = "tab-1"};
    std::size_t next = 0;
    std::size_t request_bytes = 0;
    ToolLoopPeers peers{
        .model_request =
            [&](const json& request) -> tl::expected<json, std::string> {
            // What the client would write on the channel.
            request_bytes += request["messagesJSON"].get_ref<const std::string&>().size();
            return answers[next++ % answers.size()];
        },
        .check_conversation_open = []() -> ToolLoopPeers::Failable { return {}; },
        .emit_context_usage = [](const json& payload) { benchmark::DoNotOptimize(payload.dump()); },
        .access = [] { return AccessFlags{.screen = true}; },
        .session_images = [](const std::string&) { return std::vector<std::string>{}; },
        .capture_screen = []() -> tl::expected<std::string, std::string> { return tl::make_unexpected(std::string("none")); },
        .google_tool = [](const ToolCall&, const ToolDefinitions&) -> tl::expected<json, std::string> { return json(); },
        .now = [] { return std::chrono::system_clock::now(); },
    };
    for (auto _ : state) {
        next = 0;
        auto reply = run_tool_loop(input, peers);
        if (!reply)
            state.SkipWithError(reply.error().c_str());
        benchmark::DoNotOptimize(reply);
    }
    state.counters["per_round"] = benchmark::Counter(kRounds, benchmark::Counter::kIsIterationInvariantRate
            | benchmark::Counter::kInvert);
    state.counters["request_bytes"] = benchmark::Counter(static_cast<double>(request_bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ToolLoopTurnOfThreeCalculations)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace mirel::bench;
    return runBenchmarks(argc, argv,
        {{.figure = "the desktop's own time per round of a chat turn",
            .measure = [](const Runs& runs) -> std::optional<double> {
                auto seconds = runs.counter("ToolLoopTurnOfThreeCalculations", "per_round");
                return seconds ? std::optional(*seconds * 1000) : std::nullopt;
            },
            .goal = 2}});
}

