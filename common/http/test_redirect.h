#pragma once
// Test hook: whole-program tests send the product's real HTTPS addresses to
// a fake on loopback without changing them. MIREL_TEST_CONNECT_TO holds
// libcurl connect-to entries ("HOST:PORT:127.0.0.1:PORT", comma separated)
// and MIREL_TEST_CA_FILE a CA certificate that verifies the fake. Targets
// other than loopback are ignored, and verification stays on.

#include <optional>
#include <string>
#include <vector>

namespace mirel::http {

struct TestRedirect {
    std::vector<std::string> connectTo;
    std::optional<std::string> caFile;
};

// The redirect from the environment, loopback targets only; always empty
// in a release build.
TestRedirect testRedirect();

// Keeps only entries whose target is 127.0.0.0/8, localhost or [::1].
std::vector<std::string> loopbackConnectTo(const std::string& list);

} // namespace mirel::http
