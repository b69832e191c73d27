/*
 * Runs one loopback HTTPS server that answers for every name in hosts(), with certificates made
 * for all of them. A test points the product here through environment() or redirectHere(). Each
 * GET goes to handle(), which works under mutex_: it records the request, counts it in flight and
 * looks up the handler set with answer() for that exact path. It then runs that handler outside
 * the lock. Each change in the in-flight count wakes changed_, which waitUntil() and
 * waitForInFlight() block on.
 */
#include "tests/fakes/fake_code_host.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace mirel::testing {

const std::vector<std::string>& FakeCodeHost::hosts()
{
    // The registry's five hosts as the product names them.
    static const std::vector<std::string> list = {"github.com", "api.github.com", "raw.githubusercontent.com",
        "release-assets.githubusercontent.com", "objects.githubusercontent.com"};
    return list;
}

FakeCodeHost::FakeCodeHost(const std::filesystem::path& folder)
    : certificates_(makeTestCertificates(folder, hosts()))
    , server_(std::make_unique<LoopbackHttpsServer>(certificates_))
{
    // The pattern ".*" routes every GET path to handle(); GET is the only method routed.
    server_->routes().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
    server_->start();
}

FakeCodeHost::~FakeCodeHost() = default;

void FakeCodeHost::answer(const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    // Matched exactly against the request path without its query; answering the same path again
    // replaces the earlier handler.
    handlers_[path] = std::move(handler);
}

FakeCodeHost::Handler FakeCodeHost::body(std::string content, int status)
{
    return [content = std::move(content), status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(content, "application/octet-stream");
    };
}

FakeCodeHost::Handler FakeCodeHost::redirect(std::string location, int status)
{
    return [location = std::move(location), status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_header("Location", location);
    };
}

std::string FakeCodeHost::listingPath()
{
    return "/repos/tolvane-ai/tolvane-tools/contents/plugins";
}

std::string FakeCodeHost::manifestPath(const std::string& id)
{
    return "/tolvane-ai/tolvane-tools/master/plugins/" + id + ".json";
}

std::string FakeCodeHost::listing(const std::vector<std::string>& names)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& name : names)
        list.push_back({{"name", name}, {"type", "file"}, {"path", "plugins/" + name}});
    return list.dump();
}

std::vector<std::pair<std::string, std::string>> FakeCodeHost::environment() const
{
    std::string entries;
    for (const std::string& host : hosts()) {
        if (!entries.empty())
            entries += ',';
        // One connect-to entry per host, comma-joined in hosts() order.
        entries += server_->connectToFor(host);
    }
    return {{"MIREL_TEST_CONNECT_TO", entries}, {"MIREL_TEST_CA_FILE", certificates_.caFile.string()}};
}

void FakeCodeHost::redirectHere() const
{
    for (const auto& [name, value] : environment())
        ::setenv(name.c_str(), value.c_str(), 1);
}

void FakeCodeHost::stopRedirecting()
{
    ::unsetenv("MIREL_TEST_CONNECT_TO");
    ::unsetenv("MIREL_TEST_CA_FILE");
}

std::vector<FakeCodeHost::Received> FakeCodeHost::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t FakeCodeHost::receivedFor(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& one : received_)
        count += one.path == path ? 1 : 0;
    return count;
}

std::size_t FakeCodeHost::mostAtOnce() const
{
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
}

std::size_t FakeCodeHost::inFlight() const
{
    std::lock_guard lock(mutex_);
    return inFlight_;
}

bool FakeCodeHost::waitForInFlight(std::size_t count, std::chrono::milliseconds timeout) const
{
    // The test is at-or-above `count`, so one extra request arriving does not make the wait miss.
    return waitUntil([count](std::size_t inFlight) { return inFlight >= count; }, timeout);
}

bool FakeCodeHost::waitUntil(
    const std::function<bool(std::size_t inFlight)>& ready, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // The predicate is checked on entry and after each notify from handle(); false means the
    // timeout passed with it still unmet.
    return changed_.wait_for(lock, timeout, [&] { return ready(inFlight_); });
}

void FakeCodeHost::handle(const httplib::Request& request, httplib::Response& response)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a request whose handler blocks already shows in
        // received() and inFlight().
        received_.push_back({request.get_header_value("Host"), request.path, request.get_header_value("User-Agent"),
            request.get_header_value("Authorization"), headerNamesOf(request)});
        ++inFlight_;
        // E.g. three overlapping requests raise mostAtOnce_ to 3, and it stays 3 after they end.
        mostAtOnce_ = std::max(mostAtOnce_, inFlight_);
        auto found = handlers_.find(request.path);
        if (found != handlers_.end())
            handler = found->second;
    }
    // Notified after unlocking. The handler copied out above then runs without the lock, so
    // requests can overlap and a handler may call back into this object.
    changed_.notify_all();
    if (handler)
        handler(request, response);
    else
        response.status = 404;
    std::lock_guard lock(mutex_);
    // Lowered under the lock and notified, so a wait for fewer requests in flight also wakes.
    --inFlight_;
    changed_.notify_all();
}

} // namespace mirel::testing
