/*
 * Judges the one request a browser sends to the loopback listener and builds the answer to it,
 * with no socket involved. judge_request_head checks the head as text: it must be UTF-8, start
 * with a GET request line and hold exactly one Host line. It then passes the target and host to
 * parse_redirect_request, which checks the host and path, splits and decodes the query, and weighs
 * state, then error, then code, in that order. loopback_response turns the resulting kind into one
 * of two fixed HTTP answers.
 */
#include "src/connections/sign_in/redirect_request.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/text/utf8.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

namespace {

namespace sentences = mirel_desktop_lib::sentences;

// Includes the "?", so "/oauth/google" alone and "/oauth/googlex?..." both fail the prefix test.
constexpr std::string_view kRedirectPrefix = "/oauth/google?";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "+" is a space and "%XX" a byte; a "%" without two hex digits stays as it
// is, as browsers leave it.
std::string form_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    // Decoding can yield bytes that are not UTF-8, such as from "%FF"; they are replaced, and the
    // tests expect the replacement character for that case.
    return mirel::replaceInvalidUtf8(out);
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view piece = query.substr(0, end);
        // The last piece has no "&" after it, so the rest becomes empty and the loop ends.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        // Empty pieces from "&&" or a leading or trailing "&" are skipped, so a query of "&&"
        // yields no pairs at all.
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        std::string_view name = piece.substr(0, equals);
        // A piece with no "=" gets an empty value, so "state" alone is a pair named "state" with
        // value "".
        std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
        pairs.emplace_back(form_decode(name), form_decode(value));
    }
    return pairs;
}

// The values of every pair named `name`, in order.
std::vector<std::string_view> values_of(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name)
{
    // The views point into `pairs`, which must outlive them.
    std::vector<std::string_view> values;
    for (const auto& [key, value] : pairs)
        if (key == name)
            values.push_back(value);
    return values;
}

// ASCII case-insensitive match of exactly four characters; a name with a space before the colon,
// as in "Host :", has five and fails.
bool is_host_name(std::string_view name)
{
    constexpr std::string_view kHost = "host";
    if (name.size() != kHost.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kHost[i])
            return false;
    }
    return true;
}

std::string_view without_carriage_return(std::string_view line)
{
    // Strips one trailing carriage return, so lines ending "\r\n" and lines ending "\n" read the
    // same.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string_view trim_ascii_space(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

} // namespace

RedirectOutcome parse_redirect_request(
    std::string_view target, std::string_view host, std::string_view expected_host, std::string_view expected_state)
{
    if (host != expected_host || !target.starts_with(kRedirectPrefix))
        return RedirectOutcome::invalid();
    // As a URL on our own host, the query runs from the first "?" to a
    // fragment, if any. The target holds no white space (it was split off
    // the request line at it), so nothing else could make the address fail.
    std::string_view query = target.substr(kRedirectPrefix.size());
    // Only the part before the first "#" is read, so "code=abc#frag" gives the code "abc".
    query = query.substr(0, query.find('#'));
    auto pairs = form_pairs(query);
    if (pairs.empty())
        return RedirectOutcome::invalid();

    auto states = values_of(pairs, "state");
    // Exactly one state, equal to this sign-in's after decoding; a missing, doubled or wrong state
    // makes the request Invalid before error or code is looked at.
    if (states.size() != 1 || states.front() != expected_state)
        return RedirectOutcome::invalid();
    // Any error pair, even one with no value, ends the sign-in as declined, and it wins over a
    // valid code.
    if (!values_of(pairs, "error").empty())
        return {RedirectOutcome::Kind::Failed, std::string(sentences::kSignInDeclined)};
    auto codes = values_of(pairs, "code");
    // One non-empty code is required; an empty code, a bare "code" or two codes all give the
    // no-code sentence.
    if (codes.size() == 1 && !codes.front().empty())
        return {RedirectOutcome::Kind::Code, std::string(codes.front())};
    return {RedirectOutcome::Kind::Failed, std::string(sentences::kNoAuthorizationCode)};
}

RedirectOutcome judge_request_head(
    std::string_view head, std::string_view expected_host, std::string_view expected_state)
{
    if (!mirel::isValidUtf8(head))
        return RedirectOutcome::invalid();
    auto line_end = head.find('\n');
    std::string_view request_line = without_carriage_return(head.substr(0, line_end));
    auto words = mirel::splitAtWhiteSpace(request_line);
    // The method must be exactly "GET", case included; the target is the second word and any
    // further words are ignored, so "HTTP/1.1 extra" still passes.
    if (words.size() < 2 || words[0] != "GET")
        return RedirectOutcome::invalid();

    std::optional<std::string_view> host;
    int host_lines = 0;
    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 1);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = without_carriage_return(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto colon = line.find(':');
        // Lines with no colon, the blank last line among them, are skipped; only the name before
        // the first colon is compared, so "X-Host" does not count.
        if (colon == std::string_view::npos || !is_host_name(line.substr(0, colon)))
            continue;
        ++host_lines;
        host = trim_ascii_space(line.substr(colon + 1));
    }
    // No Host line or two of them is Invalid, and this is what makes *host below hold a value.
    if (host_lines != 1)
        return RedirectOutcome::invalid();
    return parse_redirect_request(words[1], *host, expected_host, expected_state);
}

std::string loopback_response(RedirectOutcome::Kind kind)
{
    bool invalid = kind == RedirectOutcome::Kind::Invalid;
    std::string_view status = invalid ? "400 Bad Request" : "200 OK";
    std::string_view body = invalid ? sentences::kInvalidSignInRequest : sentences::kReturnToMirel;
    std::string response = "HTTP/1.1 ";
    response += status;
    response += "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: ";
    // Counted from the body, e.g. 24 for "Invalid sign-in request." as the tests expect.
    response += std::to_string(body.size());
    response += "\r\nConnection: close\r\n\r\n";
    response += body;
    return response;
}

} // namespace mirel_desktop_lib::connections
