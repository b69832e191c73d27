/*
 * Table tests for the pure judging functions: parse_redirect_request over target and host pairs,
 * judge_request_head over whole request heads, and the exact bytes of both answers from
 * loopback_response.
 */
#include <gtest/gtest.h>

#include "src/connections/sign_in/redirect_request.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {
namespace {

namespace sentences = mirel_desktop_lib::sentences;
using Kind = RedirectOutcome::Kind;

constexpr std::string_view kHost = "127.0.0.1:4711";
// Holds "+" and "/", so a query must send the plus as %2B, while the slash may come as %2F or
// bare.
constexpr std::string_view kState = "S+t/1";

// The outcome a valid code should give.
RedirectOutcome code(std::string text)
{
    return {Kind::Code, std::move(text)};
}
// A Failed outcome carrying the given sentence.
RedirectOutcome failed(std::string_view sentence)
{
    return {Kind::Failed, std::string(sentence)};
}

// The cases cover pair order, "+" as a space, empty pieces, a fragment, invalid UTF-8 after
// decoding, a wrong host or port, a missing or wrong prefix, and the state, error and code rules;
// "&code=abc&error" shows a valueless error still beats a valid code.
TEST(RedirectRequest, JudgesTheTargetAndTheHost)
{
    // The expected state holds "+" and "/", so it only matches in its
    // decoded form: %2B is a plus sign, a bare + a space.
    struct Case {
        std::string_view target;
        std::string_view host;
        RedirectOutcome expected;
    } cases[] = {
        {"/oauth/google?state=S%2Bt%2F1&code=abc", kHost, code("abc")},
        {"/oauth/google?code=abc&state=S%2Bt/1", kHost, code("abc")},
        {"/oauth/google?state=S%2Bt%2F1&code=a+b%2Bc", kHost, code("a b+c")},
        {"/oauth/google?state=S+t%2F1&code=abc", kHost, RedirectOutcome::invalid()},
        {"/oauth/google?&&state=S%2Bt%2F1&&code=abc&", kHost, code("abc")},
        {"/oauth/google?state=S%2Bt%2F1&code=abc#frag", kHost, code("abc")},
        {"/oauth/google?state=S%2Bt%2F1&code=%FF", kHost, code("\xEF\xBF\xBD")},
        {"/oauth/google?state=S%2Bt%2F1&code=abc", "localhost:4711", RedirectOutcome::invalid()},
        {"/oauth/google?state=S%2Bt%2F1&code=abc", "127.0.0.1:4712", RedirectOutcome::invalid()},
        {"/oauth/google", kHost, RedirectOutcome::invalid()},
        {"/oauth/google?", kHost, RedirectOutcome::invalid()},
        {"/oauth/google?&&", kHost, RedirectOutcome::invalid()},
        {"/oauth/googlex?state=S%2Bt%2F1&code=abc", kHost, RedirectOutcome::invalid()},
        {"/favicon.ico", kHost, RedirectOutcome::invalid()},
        // The state decides first: wrong, missing or twice is never Google's.
        {"/oauth/google?state=wrong&error=access_denied", kHost, RedirectOutcome::invalid()},
        {"/oauth/google?state=S%2Bt%2F1&state=S%2Bt%2F1&error=access_denied", kHost, RedirectOutcome::invalid()},
        {"/oauth/google?error=access_denied", kHost, RedirectOutcome::invalid()},
        {"/oauth/google?state&code=abc", kHost, RedirectOutcome::invalid()},
        {"/oauth/google?state=S%2Bt%2F1&error=access_denied", kHost, failed(sentences::kSignInDeclined)},
        {"/oauth/google?state=S%2Bt%2F1&code=abc&error", kHost, failed(sentences::kSignInDeclined)},
        {"/oauth/google?state=S%2Bt%2F1&code=", kHost, failed(sentences::kNoAuthorizationCode)},
        {"/oauth/google?state=S%2Bt%2F1&code", kHost, failed(sentences::kNoAuthorizationCode)},
        {"/oauth/google?state=S%2Bt%2F1&code=a&code=b", kHost, failed(sentences::kNoAuthorizationCode)},
        {"/oauth/google?state=S%2Bt%2F1", kHost, failed(sentences::kNoAuthorizationCode)},
    };
    for (const auto& c : cases) {
        // kHost is both the expected host and, in most cases, the Host the request gives.
        auto outcome = parse_redirect_request(c.target, c.host, kHost, kState);
        // Kind and text are compared separately so a failure shows which one differs.
        EXPECT_EQ(outcome.kind, c.expected.kind) << c.target << " " << c.host;
        EXPECT_EQ(outcome.text, c.expected.text) << c.target << " " << c.host;
    }
}

TEST(RedirectRequest, ReadsTheRequestLineAndExactlyOneHostLine)
{
    const std::string target = "/oauth/google?state=S%2Bt%2F1&code=abc";
    struct Case {
        std::string head;
        Kind expected;
    } cases[] = {
        {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n\r\n", Kind::Code},
        {"GET " + target + " HTTP/1.1\r\nhOsT:127.0.0.1:4711  \r\nAccept: */*\r\n\r\n", Kind::Code},
        {"GET  " + target + "\nHost: 127.0.0.1:4711\n\r\n\r\n", Kind::Code},
        {"GET " + target + " HTTP/1.1 extra\r\nHost: 127.0.0.1:4711\r\n\r\n", Kind::Code},
        {"POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n\r\n", Kind::Invalid},
        {"get " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n\r\n", Kind::Invalid},
        {"GET\r\nHost: 127.0.0.1:4711\r\n\r\n", Kind::Invalid},
        {"GET " + target + " HTTP/1.1\r\nAccept: */*\r\n\r\n", Kind::Invalid},
        {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nHOST: 127.0.0.1:4711\r\n\r\n", Kind::Invalid},
        {"GET " + target + " HTTP/1.1\r\nHost : 127.0.0.1:4711\r\n\r\n", Kind::Invalid},
        {"GET " + target + " HTTP/1.1\r\nX-Host: 127.0.0.1:4711\r\nHost: 127.0.0.1:4711\r\n\r\n", Kind::Code},
        {"GET " + target + " HTTP/1.1\r\nHost: localhost:4711\r\n\r\n", Kind::Invalid},
        {"GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nX: \xff\r\n\r\n", Kind::Invalid},
    };
    // These heads show that bare "\n" line ends, a doubled space before the target and extra words
    // after it pass, while a lower-case method, no target, no or two Host lines, a space before
    // the colon, a wrong host and a non-UTF-8 byte in another line are Invalid.
    for (const auto& c : cases)
        EXPECT_EQ(judge_request_head(c.head, kHost, kState).kind, c.expected) << c.head;
}

TEST(RedirectRequest, AnswersWithTheFixedPlainTextPages)
{
    // The 400 answer in full; 24 is the body's length.
    EXPECT_EQ(loopback_response(Kind::Invalid),
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
        "Content-Length: 24\r\nConnection: close\r\n\r\nInvalid sign-in request.");
    std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                     "Content-Length: 45\r\nConnection: close\r\n\r\nYou can return to Mirel to finish connecting.";
    EXPECT_EQ(loopback_response(Kind::Code), ok);
    // Failed gets the same 200 page as Code, since it still sends the user back.
    EXPECT_EQ(loopback_response(Kind::Failed), ok);
}

} // namespace
} // namespace mirel_desktop_lib::connections
