// The local model client's added latency: the same request sent to
// mirel-llama directly through its pipes, and by the page through
// mirel-desktop's page bridge (dispatch, task, model client, relay back).
// Prints both medians and the difference; the goal is at most 2 ms more.
//
// Usage: bench_model_client_latency <bundle folder> [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/goals.h"
#include "common/json/json_lines.h"
#include "common/process/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The JSON given to both children in MIREL_TEST_HARDWARE_PROFILE, so the direct service and the
// one the desktop starts both see the same fixed hardware figures.
constexpr const char* kProfile
    = R"({"memoryBytes":34359738368,"cores":8,"freeBytes":500000000000,"device":"Bench CPU"})";

// A started child paired with a line reader on its standard output. roundTripMs writes requests to
// the process's input and reads the replies through the reader.
struct Peer {
    mirel::Process process;
    mirel::LineReader reader;
};

// Spawns a child and attaches a reader with 8 KB chunks to its output. A spawn failure ends the
// whole bench with status 2, since no measurement could follow.
Peer start(const mirel::SpawnOptions& options)
{
    auto started = mirel::Process::spawn(options);
    if (!started) {
        std::fprintf(stderr, "cannot start %s: %s\n", options.executable.c_str(), started.error().c_str());
        std::exit(2);
    }
    // The output descriptor is taken before *started is moved into the returned Peer.
    int out = started->standardOutput();
    return Peer{std::move(*started), mirel::LineReader(out, {.chunkBytes = 8192})};
}

// One round trip: write the line, read until a line that `isAnswer` accepts.
template <typename Accept>
double roundTripMs(Peer& peer, const std::string& line, Accept isAnswer)
{
    // The clock starts before the write. The time therefore covers writing the request, the
    // child's work, and every line read up to the answer.
    auto begin = Clock::now();
    if (!mirel::writeAll(peer.process.standardInput(), line + "\n")) {
        std::fprintf(stderr, "write failed\n");
        std::exit(2);
    }
    // Lines the predicate rejects, such as logs or events that share the pipe, are read past. The
    // loop stops only at an answer, or the bench exits when the output ends.
    for (;;) {
        auto next = peer.reader.next();
        if (next.kind != mirel::LineReader::Kind::Line) {
            std::fprintf(stderr, "peer ended\n");
            std::exit(2);
        }
        if (isAnswer(json::parse(next.text, nullptr, false)))
            break;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// Takes the upper median by sorting a copy and picking index size/2. With the default 300 rounds
// that is element 150 of 0..299; with 4 values it is the third smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <bundle folder> [rounds]\n", argv[0]);
        return 2;
    }
    std::filesystem::path bundle = std::filesystem::absolute(argv[1]);
    // Rounds defaults to 300. atoi gives 0 for text that is not a number.
    int rounds = argc > 2 ? std::atoi(argv[2]) : 300;

    // A home folder named after the process id keeps this run's data apart from other runs. Only
    // the runtime catalog is copied in, and the models folder starts empty.
    auto home = std::filesystem::temp_directory_path() / ("mirel-bench-client-" + std::to_string(::getpid()));
    auto resources = home / "resources";
    auto models = home / "data/com.mirel.desktop/models";
    std::filesystem::create_directories(resources / "runtime");
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(bundle / "resources/runtime/catalog.json", resources / "runtime/catalog.json");

    // The direct peer runs mirel-llama with the models folder and catalog path as arguments, from
    // the runtime folder.
    mirel::SpawnOptions direct;
    direct.executable = bundle / "mirel-llama";
    direct.arguments = {models.string(), (resources / "runtime/catalog.json").string()};
    direct.workingDirectory = resources / "runtime";
    direct.standardInput = mirel::StdioMode::Pipe;
    direct.standardOutput = mirel::StdioMode::Pipe;
    direct.environmentOverrides = {{"MIREL_TEST_HARDWARE_PROFILE", kProfile}};

    // The desktop serves its page bridge over stdio. Its resources, data home and home all point
    // into the temporary folder, and Qt draws offscreen.
    mirel::SpawnOptions desktop;
    desktop.executable = bundle / "mirel-desktop";
    desktop.arguments = {"--page-bridge=stdio"};
    desktop.standardInput = mirel::StdioMode::Pipe;
    desktop.standardOutput = mirel::StdioMode::Pipe;
    desktop.environmentOverrides = {{"MIREL_TEST_HARDWARE_PROFILE", kProfile},
        {"MIREL_RESOURCE_DIR", resources.string()}, {"XDG_DATA_HOME", (home / "data").string()},
        {"HOME", home.string()}, {"QT_QPA_PLATFORM", "offscreen"}};

    std::vector<double> directTimes;
    std::vector<double> clientTimes;
    {
        Peer service = start(direct);
        Peer page = start(desktop);
        // The service answers with any line carrying a result or an error. The page's answer is
        // the line echoing the request id; isAnswer reads id by reference, so each increment
        // changes which id it waits for.
        auto isReply = [](const json& line) { return line.contains("result") || line.contains("error"); };
        int id = 0;
        auto isAnswer = [&id](const json& line) { return line.value("id", -1) == id; };
        // Warm-up: the desktop starts its service on the first request.
        for (int i = 0; i < 20; ++i) {
            roundTripMs(service, R"({"action":"status"})", isReply);
            ++id;
            roundTripMs(page, json{{"id", id}, {"invoke", "runtime_status"}, {"args", json::object()}}.dump(), isAnswer);
        }
        // Interleaved, so both see the same machine load.
        for (int i = 0; i < rounds; ++i) {
            directTimes.push_back(roundTripMs(service, R"({"action":"status"})", isReply));
            ++id;
            clientTimes.push_back(roundTripMs(
                page, json{{"id", id}, {"invoke", "runtime_status"}, {"args", json::object()}}.dump(), isAnswer));
        }
        // Closing input lets each child see the end of its requests. Each then gets up to 5 s to
        // exit before its Peer goes out of scope, and the folder is removed only after that.
        service.process.closeStandardInput();
        page.process.closeStandardInput();
        service.process.waitFor(std::chrono::seconds(5));
        page.process.waitFor(std::chrono::seconds(5));
    }
    std::filesystem::remove_all(home);

    double directMedian = median(directTimes);
    double clientMedian = median(clientTimes);
    // The difference is positive when the route through the desktop is slower. For example,
    // medians of 0.4 and 1.9 ms give 1.5 ms, within the 2 ms goal.
    double added = clientMedian - directMedian;
    std::printf("status round trip, median of %d: direct %.3f ms, through the desktop %.3f ms\n", rounds, directMedian,
        clientMedian);
    mirel::bench::Goals goals;
    goals.atMost("model client's latency added to a status round trip", added, 2, "ms");
    return goals.status();
}
