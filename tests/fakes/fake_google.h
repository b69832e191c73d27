#pragma once
// Google's API hosts on one loopback HTTPS server, for tests: the product
// keeps its real addresses and reaches this through the connect-to
// redirect with a test CA. Every request is recorded whole (host, method,
// the raw target with its query, headers, body, the client's port) so a
// test can check exactly what was sent; answers come from handlers a test
// sets per method and path.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/https_fake.h"

namespace mirel::testing {

class FakeGoogle {
public:
    struct Received {
        std::string host;
        std::string method;
        std::string path;
        std::string target; // path and query as sent
        std::string authorization;
        std::string contentType;
        std::string body;
        int clientPort = 0;
        std::vector<std::string> headerNames;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Makes its certificates in `folder`.
    explicit FakeGoogle(const std::filesystem::path& folder);
    ~FakeGoogle();

    // Answers `method` requests for `path` on any of the hosts; a request
    // nobody answers gets 599.
    void answer(const std::string& method, const std::string& path, Handler handler);
    // A JSON body with status 200.
    static Handler json(std::string body, int status = 200);

    // The environment the product needs to reach this server: connect-to
    // entries for Google's hosts and the test CA.
    void redirectHere() const;
    static void stopRedirecting();

    std::vector<Received> received() const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    TestCertificates certificates_;
    std::unique_ptr<LoopbackHttpsServer> server_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::vector<Received> received_;
};

} // namespace mirel::testing
