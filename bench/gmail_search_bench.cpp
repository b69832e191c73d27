// A 20-result gmail_search (one list request and twenty metadata requests on
// one connection) against a fake Google that answers at once, beside curl
// making the same 21 requests on one connection. The figure is the ratio of
// the medians; the goal is at most 1.5.
// Usage: bench_gmail_search [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/goals.h"
#include "src/agent_tools/google/google_reads.h"
#include "src/connections/credential.h"
#include "src/connections/testing/test_keychain.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/child_harness.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace connections = mirel_desktop_lib::connections;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value. With 4 sorted values it returns index
    // 2, the third smallest.
    return values[values.size() / 2];
}

// Each single quote becomes '\'' (close the quote, add an escaped quote, reopen), so it's turns
// into 'it'\''s' and the shell passes it back unchanged.
std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

int main(int argc, char** argv)
{
    // With no argument there are 50 rounds. atoi turns a non-numeric argument into 0.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    mirel::testing::TempDir folder;
    mirel::testing::FakeGoogle google(folder.path());
    google.redirectHere();

    // Twenty ids, m0 to m19, make up the list answer. Each one gets its own metadata answer below,
    // which gives the 21 requests.
    json listed = {{"messages", json::array()}};
    for (int i = 0; i < 20; ++i)
        listed["messages"].push_back({{"id", "m" + std::to_string(i)}, {"threadId", "t"}});
    google.answer("GET", "/gmail/v1/users/me/messages", mirel::testing::FakeGoogle::json(listed.dump()));
    for (int i = 0; i < 20; ++i) {
        json metadata = {{"id", "m" + std::to_string(i)},
            {"payload",
                {{"headers",
                    {{{"name", "Subject"}, {"value", "Subject " + std::to_string(i)}},
                        {{"name", "From"}, {"value", "Ann <a@b.org>"}},
                        {{"name", "Date"}, {"value", "Mon, 2 Nov 2026 09:00:00 +0100"}}}}}}};
        google.answer("GET", "/gmail/v1/users/me/messages/m" + std::to_string(i),
            mirel::testing::FakeGoogle::json(metadata.dump()));
    }

    // The credential is saved before the search so that google_search finds a token for "gmail"
    // without any sign-in.
    connections::TestKeychain keychain;
    connections::Connections state;
    state.keychain = &keychain.cache;
    if (!connections::save_credential(keychain.cache, "gmail",
            {.access_token = "tok", .refresh_token = "r", .expires_at = 4'102'444'800,
                .scope = "https://www.googleapis.com/auth/gmail.readonly", .email = "e@x.org"})) {
        std::fprintf(stderr, "could not store the credential\n");
        return 1;
    }
    mirel_desktop_lib::agent_tools::ReadContext context{state, mirel::SystemClock::shared(), {}};
    // The limit of 20 matches the twenty listed ids and the item count checked at the end of each
    // round.
    json arguments = {{"query", "in:inbox"}, {"limit", 20}};

    // curl: the same 21 addresses in one invocation, which keeps one connection.
    std::string curl = "curl -s -o /dev/null --cacert " + shellQuote(std::getenv("MIREL_TEST_CA_FILE"))
        + " -H 'Authorization: Bearer tok'";
    // The variable is split at commas, and each piece becomes its own --connect-to flag. The last
    // piece ends where find returns npos, which min clamps to the size. start then passes the size
    // and the loop stops. An empty value adds no flags.
    std::string connectTo = std::getenv("MIREL_TEST_CONNECT_TO");
    for (std::size_t start = 0; start < connectTo.size();) {
        auto end = std::min(connectTo.find(',', start), connectTo.size());
        curl += " --connect-to " + shellQuote(connectTo.substr(start, end - start));
        start = end + 1;
    }
    // The query string is the percent-encoded form of "in:inbox", with the same limit of 20.
    curl += " 'https://gmail.googleapis.com/gmail/v1/users/me/messages?q=in%3Ainbox&maxResults=20'";
    for (int i = 0; i < 20; ++i)
        curl += " 'https://gmail.googleapis.com/gmail/v1/users/me/messages/m" + std::to_string(i)
            + "?format=metadata&metadataHeaders=Subject&metadataHeaders=From&metadataHeaders=Date'";
    // "-o" names the file of the first address only; the others go to standard output.
    curl += " > /dev/null";

    std::vector<double> ours;
    std::vector<double> theirs;
    // Each round times our search first and then curl, so both sides see the same server state
    // within a round.
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto result = mirel_desktop_lib::agent_tools::google_search(context, "gmail", arguments);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The count check keeps a failed or truncated search from being timed as a fast one.
        if (!result || (*result)["items"].size() != 20) {
            std::fprintf(stderr, "search failed: %s\n", result ? result->dump().c_str() : result.error().c_str());
            return 1;
        }
        start = Clock::now();
        // A non-zero status from the shell ends the benchmark rather than recording a time for a
        // request that failed.
        if (std::system(curl.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double a = median(ours);
    double b = median(theirs);
    std::printf("gmail_search, 20 results, 21 requests: mirel %.2f ms, curl %.2f ms (medians of %d)\n", a, b, rounds);
    mirel::bench::Goals goals;
    // The figure is our median over curl's. For example, 30 ms against 25 ms gives 1.2, which is
    // within the goal of 1.5.
    goals.atMost("gmail_search time over curl's on one connection", a / b, 1.5, "x");
    return goals.status();
}
