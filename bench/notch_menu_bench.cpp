// The menu's share of each `config`: the desktop sends a fresh one after
// every model, agent or access change, and the menu decodes its lists on
// the main thread (goal: 100 models and 50 agents in at most 1 ms median).

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include "native/notch/menu/MenuBarState.h"

namespace {

using namespace mirel::notch;
using nlohmann::json;

json configWith(int models, int agents, int generation)
{
    json config = {{"type", "config"}, {"appVersion", "0.2.0"}, {"menuRuntimeBusy", false},
        {"menuModelOperation", "model-3"},
        {"menuModelProgress", {{"model", "model-3"}, {"total", 1000}, {"completed", generation}}}};
    json list = json::array();
    for (int index = 0; index < models; ++index) {
        list.push_back({{"id", "model-" + std::to_string(index)}, {"name", "Model " + std::to_string(index)},
            {"capabilities", {"chat", "vision"}}, {"size", "4.2 GB"}, {"url", "https://huggingface.co/org/model"},
            {"voices", json::array()}, {"contextSize", 8192}, {"contextSizes", {4096, 8192, 16384}},
            {"loaded", index == generation % models}});
    }
    config["menuModels"] = list;
    config["menuRecommendedModels"] = json::array();
    json stored = json::array();
    for (int index = 0; index < agents; ++index) {
        stored.push_back({{"id", "agent-" + std::to_string(index)}, {"name", "Agent " + std::to_string(index)},
            {"instructions", "Be clear, useful and concise."}, {"model", "model-0"}, {"voiceVersion", 1},
            {"generation", generation}});
    }
    config["menuAgents"] = stored;
    return config;
}

void menuUpdate100Models50Agents(benchmark::State& state)
{
    // Two configs in turn, so that every list really changes each time.
    const json configs[] = {configWith(100, 50, 1), configWith(100, 50, 2)};
    std::vector<WidgetAgent> agents(50);
    for (int index = 0; index < 50; ++index)
        agents[std::size_t(index)].id = "agent-" + std::to_string(index);
    MenuBarState menu(MenuPeers{.send = [](const json&) {}});
    std::size_t turn = 0;
    for (auto _ : state) {
        menu.update(configs[turn++ % 2], agents);
        benchmark::DoNotOptimize(menu.models.get().data());
    }
}
BENCHMARK(menuUpdate100Models50Agents)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return mirel::bench::runBenchmarks(argc, argv,
        {mirel::bench::timeAtMost("menuUpdate100Models50Agents/repeats:5", 1,
            "the menu's share of a config of 100 models and 50 agents")});
}

