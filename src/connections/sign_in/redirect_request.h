#pragma once
// What the browser sends to our loopback listener after the consent page,
// and what we answer it. Judging is pure: the listener hands over the text
// it read, so every rule can be checked without a socket.

#include <string>
#include <string_view>

namespace mirel_desktop_lib::connections {

// The judgement of one browser request.
struct RedirectOutcome {
    enum class Kind {
        Code, // `text` is the authorization code; the sign-in goes on
        Failed, // `text` is the sentence the sign-in ends with
        Invalid, // not our redirect: answered with an error, the wait goes on
    };
    Kind kind = Kind::Invalid;
    std::string text;

    static RedirectOutcome invalid() { return {}; }
    bool operator==(const RedirectOutcome&) const = default;
};

// The query of "http://" + expected_host + target, judged against the state
// this sign-in made. The state is checked before anything Google reported,
// so a stray request can neither end nor advance the sign-in.
RedirectOutcome parse_redirect_request(
    std::string_view target, std::string_view host, std::string_view expected_host, std::string_view expected_state);

// A whole request head as read (up to and including its blank line): the
// request line must be a GET with a target, and exactly one Host line must
// exist; then parse_redirect_request. A head that is not UTF-8 is invalid.
RedirectOutcome judge_request_head(
    std::string_view head, std::string_view expected_host, std::string_view expected_state);

// The one HTTP answer every accepted connection gets: 400 for Invalid,
// 200 otherwise (a Failed sign-in still sends the user back to us).
std::string loopback_response(RedirectOutcome::Kind kind);

} // namespace mirel_desktop_lib::connections
