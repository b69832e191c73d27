/*
 * Runs one loopback HTTPS server that answers for the hosts in kHosts, with certificates made for
 * them. redirectHere() points the process's connect-to and CA variables at it. Every GET, POST,
 * PATCH, PUT and DELETE goes to handle(), which records the whole request under mutex_. It then
 * looks up the handler set with answer() for that exact method and path and runs it outside the
 * lock.
 */
#include "tests/fakes/fake_google.h"

#include <cstdlib>

namespace mirel::testing {

namespace {

const std::vector<std::string> kHosts = {"gmail.googleapis.com", "www.googleapis.com", "oauth2.googleapis.com",
    "openidconnect.googleapis.com"};

} // namespace

FakeGoogle::FakeGoogle(const std::filesystem::path& folder)
    : certificates_(makeTestCertificates(folder, kHosts))
    , server_(std::make_unique<LoopbackHttpsServer>(certificates_))
{
    // Nagle's delay off, as our client (libcurl's default) and Google's
    // servers have it: otherwise a request's time here is mostly delayed
    // acknowledgements that the real peers never wait for.
    server_->routes().set_tcp_nodelay(true);
    // One lambda for five methods, so each routed request reaches handle().
    auto route = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_->routes().Get(".*", route);
    server_->routes().Post(".*", route);
    server_->routes().Patch(".*", route);
    server_->routes().Put(".*", route);
    server_->routes().Delete(".*", route);
    server_->start();
}

FakeGoogle::~FakeGoogle() = default;

void FakeGoogle::answer(const std::string& method, const std::string& path, Handler handler)
{
    std::lock_guard lock(mutex_);
    // Keyed by method and path together, so GET and POST on one path can answer differently;
    // setting the same pair again replaces its handler.
    handlers_[{method, path}] = std::move(handler);
}

FakeGoogle::Handler FakeGoogle::json(std::string body, int status)
{
    return [body = std::move(body), status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/json");
    };
}

void FakeGoogle::redirectHere() const
{
    std::string entries;
    for (const std::string& host : kHosts) {
        if (!entries.empty())
            entries += ',';
        entries += server_->connectToFor(host);
    }
    ::setenv("MIREL_TEST_CONNECT_TO", entries.c_str(), 1);
    ::setenv("MIREL_TEST_CA_FILE", certificates_.caFile.c_str(), 1);
}

void FakeGoogle::stopRedirecting()
{
    ::unsetenv("MIREL_TEST_CONNECT_TO");
    ::unsetenv("MIREL_TEST_CA_FILE");
}

std::vector<FakeGoogle::Received> FakeGoogle::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeGoogle::handle(const httplib::Request& request, httplib::Response& response)
{
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so requests with no handler still show in received().
        received_.push_back({.host = request.get_header_value("Host"),
            .method = request.method,
            .path = request.path,
            .target = request.target,
            .authorization = request.get_header_value("Authorization"),
            .contentType = request.get_header_value("Content-Type"),
            .body = request.body,
            .clientPort = request.remote_port,
            .headerNames = headerNamesOf(request)});
        auto found = handlers_.find({request.method, request.path});
        if (found != handlers_.end())
            handler = found->second;
    }
    if (!handler) {
        // A method and path that no test registered gets 599 and no body.
        response.status = 599;
        return;
    }
    // Runs outside the lock so a handler may block or call received().
    handler(request, response);
}

} // namespace mirel::testing
