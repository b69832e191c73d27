// mirel-llama's costs over its peers, measured against the same fakes the
// tests use:
//   ChatThroughService  - one chat request through mirel-llama's pipes to the
//                         fake llama-server (compare with ChatDirect: the
//                         goal is a median overhead of at most 1 ms);
//   ChatDirect          - the same body straight to the fake server;
//   DownloadThroughService / DownloadWithCurlAndOpenssl - a 256 MiB model
//                         file from a loopback fake hub, fetched and its
//                         SHA-256 checked: the service against curl followed
//                         by `openssl dgst -sha256` (goal: at least as fast,
//                         with flat memory).
// Run: cmake -DMIREL_BENCH=ON, then build/bench/llama_bench --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include <fstream>

#include "common/http/http_client.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/https_fake.h"

namespace {

using namespace mirel;
using namespace mirel::llama::testing;
using Json = nlohmann::json;

// A service with the fake server beside it, a loaded model, and the body
// the service will send for a one-message chat.
struct ChatSetup {
    // The members are initialised in declaration order. dir must exist before the constructor
    // copies into it, and chat is fixed for every iteration.
    TempDir dir;
    std::unique_ptr<MirelLlama> service;
    std::string endpoint;
    std::string token;
    const Json chat{{"action", "chat"}, {"model", "acme/tiny"}, {"messages", {{{"role", "user"}, {"content", "Hi"}}}}};

    ChatSetup()
    {
        auto bin = dir / "bin";
        std::filesystem::create_directories(bin);
        // Both the service binary and the fake server are copied into one bin folder, so they can
        // be found side by side.
        std::filesystem::copy_file(mirel::testing::buildDirectory() / "bundle/mirel-llama", bin / "mirel-llama");
        std::filesystem::copy_file(mirel::testing::buildDirectory() / "fakes/llama-server", bin / "llama-server");
        const std::string weights = tinyGguf("weights");
        auto model = modelWithFiles("acme/tiny", {{"tiny.gguf", weights}});
        auto folder = dir / "root/acme--tiny";
        std::filesystem::create_directories(folder);
        (void)writeFileAtomically(folder / "tiny.gguf", weights);
        (void)writeFileAtomically(folder / ".installed", model["revision"].get<std::string>());
        (void)writeFileAtomically(dir / "catalog.json", Json::array({model}).dump());
        service = std::make_unique<MirelLlama>(dir / "root", dir / "catalog.json",
            ServiceOptions{.executable = bin / "mirel-llama",
                .environment = {{"MIREL_FAKE_LLAMA_LOG", (dir / "log.jsonl").string()}}});
        // The load starts the fake server, which writes a "start" event to the log. The endpoint
        // and token are read from that event.
        service->ask({{"action", "load"}, {"model", "acme/tiny"}});
        auto start = FakeServerLog(dir / "log.jsonl").events("start").at(0);
        // Element 5 of the start event's arguments is taken as the port of the loopback endpoint.
        endpoint = "http://127.0.0.1:" + start["arguments"][5].get<std::string>();
        token = start["apiKey"];
    }
};

// Each iteration is one chat request and its reply through the service. The median real time of
// this run, minus ChatDirect's, gives the first figure in main.
void ChatThroughService(benchmark::State& state)
{
    ChatSetup setup;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.service->ask(setup.chat));
}
BENCHMARK(ChatThroughService)->UseRealTime();

// This skips the service and posts a chat body directly to the fake server, with the service's
// bearer token. It sets the baseline that ChatThroughService's time is compared against.
void ChatDirect(benchmark::State& state)
{
    ChatSetup setup;
    const Json body{{"messages", {{{"role", "user"}, {"content", "Hi"}}}}, {"max_tokens", 2048}, {"temperature", 0},
        {"repeat_penalty", 1.1}, {"repeat_last_n", 256}, {"stream", false}};
    for (auto _ : state) {
        auto reply = http::perform({.method = "POST", .url = setup.endpoint + "/v1/chat/completions",
            .headers = {{"Authorization", "Bearer " + setup.token}, {"Content-Type", "application/json"}},
            .body = body.dump(), .useProxy = false});
        // Parsing the reply is part of each timed iteration, as the service also has to handle the
        // reply.
        benchmark::DoNotOptimize(Json::parse(reply->body));
    }
}
BENCHMARK(ChatDirect)->UseRealTime();

// 256 << 20 is 268,435,456 bytes, which is 256 MiB.
constexpr std::size_t kFileBytes = 256u << 20;

// The member order is relied on: content is filled before model and the route use it, and
// certificates come from dir before hub is built from them.
struct HubSetup {
    TempDir dir;
    std::string content = std::string(kFileBytes, 'm');
    Json model = modelWithFiles("acme/big", {{"big.gguf", content}});
    mirel::testing::TestCertificates certificates = mirel::testing::makeTestCertificates(dir / "certs", {"huggingface.co"});
    mirel::testing::LoopbackHttpsServer hub{certificates};

    HubSetup()
    {
        // Every path returns the same bytes, so any model file URL the service or curl asks for
        // gets the full content.
        hub.routes().Get(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(content, "application/octet-stream");
        });
        hub.start();
        (void)writeFileAtomically(dir / "catalog.json", Json::array({model}).dump());
    }
};

void DownloadThroughService(benchmark::State& state)
{
    HubSetup setup;
    // The service reaches the loopback hub through the same connect-to and CA variables that the
    // curl baseline passes as flags.
    MirelLlama service(setup.dir / "root", setup.dir / "catalog.json",
        ServiceOptions{.environment = {{"MIREL_TEST_CONNECT_TO", setup.hub.connectToFor("huggingface.co")},
                           {"MIREL_TEST_CA_FILE", setup.certificates.caFile.string()}}});
    // Each timed iteration is one full download of 268,435,456 bytes, together with its SHA-256
    // check.
    for (auto _ : state) {
        // Not timed: the baseline overwrites its file instead of deleting it.
        state.PauseTiming();
        service.ask({{"action", "remove"}, {"model", "acme/big"}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(service.askAll({{"action", "download"}, {"model", "acme/big"}}));
    }
    // For example, 3 iterations report 3 × 268,435,456 = 805,306,368 bytes, from which Google
    // Benchmark derives a rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(DownloadThroughService)->UseRealTime()->Unit(benchmark::kMillisecond);

void DownloadWithCurlAndOpenssl(benchmark::State& state)
{
    HubSetup setup;
    const std::string out = (setup.dir / "out").string();
    // The && means openssl runs only after curl succeeds, so a failed fetch fails the whole
    // command.
    const std::string command = "curl -s -o " + out + " --connect-to " + setup.hub.connectToFor("huggingface.co")
        + " --cacert " + setup.certificates.caFile.string() + " https://huggingface.co/acme/big/resolve/x/big.gguf"
        + " && openssl dgst -sha256 " + out + " >/dev/null";
    for (auto _ : state) {
        // A non-zero status marks the run as an error. Runs::add then drops it, and the ratio goal
        // reads as not measured.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl or openssl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(DownloadWithCurlAndOpenssl)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace mirel::bench;
    // Our median minus theirs, in milliseconds. For example, 1.4 ms through the service against
    // 0.8 ms direct gives 0.6 ms, which is within the goal of 1. The figure is empty if either run
    // is missing.
    auto difference = [](const char* ours, const char* theirs) {
        return [=](const Runs& runs) -> std::optional<double> {
            auto a = runs.milliseconds(ours), b = runs.milliseconds(theirs);
            return a && b ? std::optional(*a - *b) : std::nullopt;
        };
    };
    // Curl's time over ours is the service's speed relative to curl. For example, 500 ms for curl
    // against 400 ms for the service gives 1.25, which meets the at-least goal of 1. A zero or
    // missing time for ours leaves the figure empty.
    auto ratio = [](const char* ours, const char* theirs) {
        return [=](const Runs& runs) -> std::optional<double> {
            auto a = runs.milliseconds(ours), b = runs.milliseconds(theirs);
            return a && b && *a > 0 ? std::optional(*b / *a) : std::nullopt;
        };
    };
    // The "/real_time" suffix is how Google Benchmark names runs registered with UseRealTime, so
    // these names must match what the Runs map holds.
    return runBenchmarks(argc, argv,
        {{.figure = "chat through mirel-llama, added to the request sent directly",
             .measure = difference("ChatThroughService/real_time", "ChatDirect/real_time"),
             .goal = 1},
            {.figure = "model download speed, curl + openssl dgst over mirel-llama",
                .measure = ratio("DownloadThroughService/real_time", "DownloadWithCurlAndOpenssl/real_time"),
                .goal = 1,
                .unit = "x",
                .atMost = false}});
}

