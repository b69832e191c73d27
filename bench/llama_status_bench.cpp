// The "status" listing on a catalog of 100 models: it runs on every open of
// the model settings, so it must stay far below a frame.

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include <filesystem>
#include <unistd.h>

#include "native/llama/RequestRouter.h"

namespace {

using namespace mirel::llama;

// The fields vary with i so the listing does not repeat one entry. minimumMemoryGB runs from 8 to
// 31, and downloadBytes is the two file sizes added together: for i = 5, 1005 + 10 = 1015.
std::vector<Model> hundredModels()
{
    std::vector<Model> models;
    for (int i = 0; i < 100; ++i) {
        Model model;
        model.id = "acme/model-" + std::to_string(i);
        model.name = "Model " + std::to_string(i);
        model.revision = std::string(40, 'a');
        model.minimumMemoryGB = 8 + i % 24;
        model.maxContext = 32768;
        model.description = "A model for benchmarking the status listing.";
        model.license = "l";
        model.files = {{"w.gguf", 1000 + i, std::string(64, 'b'), true}, {"mmproj-w.gguf", 10, std::string(64, 'c'), true}};
        model.downloadBytes = 1010 + i;
        model.qualityRank = i % 101;
        models.push_back(model);
    }
    return models;
}

void statusOfHundredModels(benchmark::State& state)
{
    // The folder name includes the process id, so two benchmark processes running at once do not
    // share a folder. The folder is removed after the loop.
    auto root = std::filesystem::temp_directory_path() / ("mirel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    auto models = hundredModels();
    RequestRouter router(root, models);
    // A remote catalog is attached holding the same hundred models, so a status request has both
    // the local and the remote side to list.
    router.catalog().setRemote(std::make_unique<RemoteCatalog>(models, std::nullopt, root / "catalog-cache"));
    Request request;
    request.action = "status";
    // Only the handle call is in the timed loop. Building the models and the router above is not
    // counted.
    for (auto _ : state) {
        auto result = router.handle(request);
        benchmark::DoNotOptimize(result);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(statusOfHundredModels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The name has no "/real_time" suffix because this benchmark does not use UseRealTime. The
    // goal is 10 ms per status listing.
    return mirel::bench::runBenchmarks(argc, argv,
        {mirel::bench::timeAtMost("statusOfHundredModels", 10, "status listing of 100 models")});
}

