#pragma once
// A loopback HTTPS server for tests, with a throwaway CA made at test time,
// so that programs reach it through their real addresses (see
// common/http/test_redirect.h) with certificate verification on.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace mirel::testing {

struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;
};

// A CA and a server certificate for localhost, 127.0.0.1 and `hostNames`.
TestCertificates makeTestCertificates(const std::filesystem::path& folder, const std::vector<std::string>& hostNames);

class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(const TestCertificates& certificates);
    ~LoopbackHttpsServer();

    // Routes are added before start().
    httplib::SSLServer& routes() { return *server_; }
    // Listens on 127.0.0.1 at a free port.
    void start();
    int port() const { return port_; }
    // The connect-to entry that sends `host`:443 here.
    std::string connectToFor(const std::string& host) const;

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// The names of the headers a request arrived with, in lower case and sorted;
// the server's own entries (the peer's and our address) are left out.
std::vector<std::string> headerNamesOf(const httplib::Request& request);

// A plain-HTTP loopback server.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    httplib::Server& routes() { return server_; }
    void start();
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace mirel::testing
