/*
 * Builds the test-only connect-to redirect. loopbackConnectTo splits a comma-separated list of
 * HOST:PORT:TARGET:PORT entries and keeps those whose target passes isLoopbackHost. testRedirect
 * feeds the connect-to hook through that filter and adds the CA file only when at least one entry
 * survived. Outside a build with MIREL_RELEASE defined the hooks are read; in a release build both
 * fields stay empty.
 */
#include "common/http/test_redirect.h"

#include <cstdlib>

#include "common/test_hooks.h"

namespace mirel::http {

namespace {

// Accepts the literal "localhost" or "[::1]", or a name that starts with "127." and holds only
// digits and exactly three dots. For example, "127.0.0.1.evil.com" fails on its first letter, and
// "127.1" fails with one dot.
bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    if (!host.starts_with("127."))
        return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

} // namespace

std::vector<std::string> loopbackConnectTo(const std::string& list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound is "<=", so an empty list or a trailing comma still yields one empty entry, which
    // the colon check then drops. After the last entry, start is set to size + 1, and that ends
    // the loop.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        // HOST:PORT:TARGET:PORT, the target possibly a bracketed IPv6 address.
        std::size_t first = entry.find(':');
        std::size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
        std::size_t last = entry.rfind(':');
        // The target lies between the second colon from the left and the last colon. This lets a
        // bracketed IPv6 target keep its own colons: in "d:443:[::1]:2", second is 5 and last is
        // 11, giving "[::1]". An entry with fewer than three colons, such as "bad", is skipped.
        if (second == std::string::npos || last <= second)
            continue;
        if (isLoopbackHost(entry.substr(second + 1, last - second - 1)))
            out.push_back(entry);
    }
    return out;
}

TestRedirect testRedirect()
{
    TestRedirect redirect;
#ifndef MIREL_RELEASE
    if (const char* list = test_hooks::read(test_hooks::kConnectTo))
        redirect.connectTo = loopbackConnectTo(list);
    // The CA is taken only when some loopback entry survived, so a CA file alone never changes
    // trust for real addresses.
    if (const char* ca = test_hooks::read(test_hooks::kCaFile); ca && !redirect.connectTo.empty())
        redirect.caFile = ca;
#endif
    return redirect;
}

} // namespace mirel::http
