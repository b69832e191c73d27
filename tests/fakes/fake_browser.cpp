// The desktop's opener as a browser would act on it: logs the address it
// was given, returns at once like xdg-open, and, as scripted, plays the
// user who finished Google's consent page by requesting the loopback
// redirect from a background process.
//   MIREL_FAKE_BROWSER_LOG   file that receives "open <address>" and, for a
//                            redirect, "answer <status line>" lines
//   MIREL_FAKE_BROWSER_ACT   "code" (default: state and a code), "wrong-state",
//                            "error" (state and error=access_denied),
//                            "none" (nothing), "fail" (exit status 3)
//   MIREL_FAKE_BROWSER_CODE  the code sent (default "fake-code")
// A consent address without redirect_uri or state ends it with status 2.

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string env(const char* name, std::string fallback = {})
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void log_line(const std::string& line)
{
    std::string path = env("MIREL_FAKE_BROWSER_LOG");
    if (path.empty())
        return;
    if (FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

std::string encode(std::string_view text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string query_value(std::string_view url, std::string_view name)
{
    auto question = url.find('?');
    if (question == std::string_view::npos)
        return {};
    std::string_view query = url.substr(question + 1);
    while (!query.empty()) {
        auto end = query.find('&');
        std::string_view piece = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        auto equals = piece.find('=');
        if (equals != std::string_view::npos && piece.substr(0, equals) == name)
            return decode(piece.substr(equals + 1));
    }
    return {};
}

// GET `target` from 127.0.0.1:`port` with the Host the browser would send;
// logs the answer's status line.
void request(int port, const std::string& host, const std::string& target)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log_line("answer none");
        return;
    }
    std::string head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: fake-browser\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[1024];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    log_line("answer " + answer.substr(0, answer.find("\r\n")));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "fake-browser: expected one address, got %d arguments\n", argc - 1);
        return 2;
    }
    std::string url = argv[1];
    log_line("open " + url);
    std::string act = env("MIREL_FAKE_BROWSER_ACT", "code");
    if (act == "fail")
        return 3;
    if (act == "none")
        return 0;

    std::string redirect = query_value(url, "redirect_uri");
    std::string state = query_value(url, "state");
    constexpr std::string_view kPrefix = "http://127.0.0.1:";
    if (!redirect.starts_with(kPrefix) || state.empty()) {
        std::fprintf(stderr, "fake-browser: not a consent address: %s\n", url.c_str());
        return 2;
    }
    std::string host = redirect.substr(7, redirect.find('/', 7) - 7);
    int port = std::atoi(host.c_str() + kPrefix.size() - 7);
    std::string query;
    if (act == "wrong-state")
        query = "state=" + encode(state + "x") + "&code=" + encode(env("MIREL_FAKE_BROWSER_CODE", "fake-code"));
    else if (act == "error")
        query = "state=" + encode(state) + "&error=access_denied";
    else
        query = "state=" + encode(state) + "&code=" + encode(env("MIREL_FAKE_BROWSER_CODE", "fake-code"));

    // Like xdg-open: hand the page over and return; the "user" acts later.
    pid_t child = ::fork();
    if (child != 0)
        return child < 0 ? 4 : 0;
    request(port, host, "/oauth/google?" + query);
    return 0;
}
