#include "tests/support/https_fake.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "tests/support/shell_command.h"

namespace mirel::testing {

namespace {

void run(const std::string& script, const std::filesystem::path& folder)
{
    // The exception carries the script, so the failing step shows in the test's output.
    if (!runShell(script, folder, true))
        throw std::runtime_error("could not make test certificates: " + script);
}

// stop() is ignored until the accept loop runs, so a server stopped right
// after start() would keep its thread forever; wait for the loop first.
void waitUntilRunning(httplib::Server& server)
{
    // At most 10000 waits of 100 microseconds, about one second; if the loop has still not
    // started, start() returns anyway.
    for (int i = 0; i < 10000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace

std::vector<std::string> headerNamesOf(const httplib::Request& request)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        // Lower-cased byte by byte; the cast to unsigned char keeps tolower defined for bytes
        // above 127.
        std::string lower;
        for (char c : name)
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        names.push_back(std::move(lower));
    }
    // Sorted after lower-casing, so the result does not depend on the case the client sent.
    std::sort(names.begin(), names.end());
    return names;
}

TestCertificates makeTestCertificates(const std::filesystem::path& folder, const std::vector<std::string>& hostNames)
{
    std::filesystem::create_directories(folder);
    std::string names = "DNS:localhost,IP:127.0.0.1";
    for (const auto& host : hostNames)
        names += ",DNS:" + host;
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Mirel Test CA'",
        folder);
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=localhost'",
        folder);
    // The server certificate is signed by the CA made first and marked as not a CA, so the three
    // steps must run in this order.
    run("printf 'subjectAltName=" + names + "\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf",
        folder);
    return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

LoopbackHttpsServer::LoopbackHttpsServer(const TestCertificates& certificates)
    : server_(std::make_unique<httplib::SSLServer>(certificates.certificateFile.c_str(), certificates.keyFile.c_str()))
{
}

LoopbackHttpsServer::~LoopbackHttpsServer()
{
    // stop() comes before join(), since the thread runs until the accept loop ends.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void LoopbackHttpsServer::start()
{
    // port_ is set before the thread starts, so port() is valid once start() returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The socket already listens after the bind, so clients can connect at once.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    waitUntilRunning(*server_);
}

std::string LoopbackHttpsServer::connectToFor(const std::string& host) const
{
    return host + ":443:127.0.0.1:" + std::to_string(port_);
}

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer()
{
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

void LoopbackHttpServer::start()
{
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    waitUntilRunning(server_);
}

} // namespace mirel::testing
