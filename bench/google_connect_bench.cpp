// The desktop's own time for connecting a Google service when everything
// else answers at once: the browser is a thread that requests the redirect
// as soon as it is shown the consent page, Google is the loopback fake, the
// Keychain a memory store. What is left is ours: secrets, listener, the
// redirect, two HTTPS requests on fresh connections, the snapshot-ready
// save. Goal: under 50 ms per connect. "process_cpu" is the CPU time of the
// whole process per connect (the fake's threads included, so an upper bound
// of ours).
// Run: cmake -DMIREL_BENCH=ON, then build/bench/bench_google_connect --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include "bench/benchmark_goals.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "src/connections/google_scopes.h"
#include "src/connections/sign_in/google_commands.h"
#include "src/connections/testing/test_keychain.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/child_harness.h"

namespace {

using namespace mirel_desktop_lib::connections;

std::string query_value(std::string_view url, std::string_view name)
{
    std::string key = std::string(name) + "=";
    auto at = url.find("&" + key);
    if (at == std::string_view::npos)
        return {};
    auto start = at + key.size() + 1;
    std::string_view value = url.substr(start, url.find('&', start) - start);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%') {
            out += static_cast<char>(std::stoi(std::string(value.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The user who clicks "Allow" instantly.
tl::expected<void, std::string> instant_browser(const std::string& url)
{
    std::string redirect = query_value(url, "redirect_uri");
    std::string state = query_value(url, "state");
    std::string host = redirect.substr(7, redirect.find('/', 7) - 7);
    int port = std::stoi(host.substr(host.find(':') + 1));
    std::thread([host, port, state] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string request = "GET /oauth/google?state=" + state + "&code=c HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
            (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char sink[512];
            while (::recv(fd, sink, sizeof sink, 0) > 0) {
            }
        }
        ::close(fd);
    }).detach();
    return {};
}

double process_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void ConnectGmailAgainstInstantFakes(benchmark::State& state)
{
    mirel::testing::TempDir folder;
    mirel::testing::FakeGoogle google(folder.path());
    std::string granted = std::string(kScopePrefix) + "gmail.readonly " + std::string(kScopePrefix) + "gmail.send";
    google.answer("POST", "/token",
        mirel::testing::FakeGoogle::json(R"({"access_token":"a","refresh_token":"r","scope":")" + granted + "\"}"));
    google.answer("GET", "/v1/userinfo", mirel::testing::FakeGoogle::json(R"({"email":"e@x.org","email_verified":true})"));
    google.redirectHere();

    TestKeychain keychain;
    Connections connections;
    connections.keychain = &keychain.cache;
    connections.built_in_client
        = R"({"installed":{"client_id":"42-x.apps.googleusercontent.com","client_secret":"s"}})";
    GoogleCommandEnvironment environment;
    environment.connections = &connections;
    environment.sign_in.open_url = instant_browser;

    double cpu = 0;
    for (auto _ : state) {
        double before = process_cpu_seconds();
        auto connected = connect_google(environment, "gmail");
        cpu += process_cpu_seconds() - before;
        if (!connected)
            state.SkipWithError(connected.error().c_str());
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
    mirel::testing::FakeGoogle::stopRedirecting();
}
BENCHMARK(ConnectGmailAgainstInstantFakes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return mirel::bench::runBenchmarks(argc, argv,
        {mirel::bench::timeAtMost("ConnectGmailAgainstInstantFakes/real_time", 50, "a whole Google connect")});
}

