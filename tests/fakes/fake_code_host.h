#pragma once
// The plugin registry's source-code host on one loopback HTTPS server, for
// tests: a certificate for all five of its hosts, so the product keeps its
// real addresses and reaches this through the connect-to redirect with
// verification on. Answers come from handlers a test sets per path (any
// host); every request is recorded with its host, path and User-Agent, and
// the most requests seen running at once is kept.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/https_fake.h"

namespace mirel::testing {

class FakeCodeHost {
public:
    struct Received {
        std::string host;
        std::string path;
        std::string userAgent;
        std::string authorization;
        std::vector<std::string> headerNames;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    static const std::vector<std::string>& hosts();

    // Makes its certificates in `folder`.
    explicit FakeCodeHost(const std::filesystem::path& folder);
    ~FakeCodeHost();

    // GET `path` on any of the hosts; a request nobody answers gets 404.
    void answer(const std::string& path, Handler handler);
    static Handler body(std::string content, int status = 200);
    // A redirect to `location` with `status`.
    static Handler redirect(std::string location, int status = 302);

    // The listing path and a manifest's path on the registry's hosts.
    static std::string listingPath();
    static std::string manifestPath(const std::string& id);
    // A listing of these file names, as the contents API answers.
    static std::string listing(const std::vector<std::string>& names);

    // Environment for the product: connect-to entries for every host and the CA.
    std::vector<std::pair<std::string, std::string>> environment() const;
    // The same, set in this process.
    void redirectHere() const;
    static void stopRedirecting();

    std::vector<Received> received() const;
    std::size_t receivedFor(const std::string& path) const;
    std::size_t mostAtOnce() const;
    std::size_t inFlight() const;
    // Waits (bounded) until `count` requests are being answered at once.
    bool waitForInFlight(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits (bounded) until `ready` holds for the number of requests being
    // answered; it is asked again whenever a request starts or ends.
    bool waitUntil(const std::function<bool(std::size_t inFlight)>& ready, std::chrono::milliseconds timeout) const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    TestCertificates certificates_;
    std::unique_ptr<LoopbackHttpsServer> server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Handler> handlers_;
    std::vector<Received> received_;
    std::size_t inFlight_ = 0;
    std::size_t mostAtOnce_ = 0;
};

} // namespace mirel::testing
