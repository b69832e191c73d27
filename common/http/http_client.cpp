/*
 * Sends HTTP requests through the loaded libcurl table. Client::send resets its easy handle and
 * attaches an optional ConnectionShare; performOn then sets every option from the Request and runs
 * the transfer. A Transfer record is the user data of three callbacks. onHeader collects headers
 * and lets endOfHead stop at a final head; onBody reports the head once, then feeds the sink or
 * grows the body within its limit; onProgress honours the stop token. The flags these callbacks
 * set decide what performOn returns.
 */
#include "common/http/http_client.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "common/http/curl_library.h"
#include "common/http/test_redirect.h"

namespace mirel::http {

namespace {

// Every handle comes from Client::create or ConnectionShare::create, which
// load the library first: whatever holds a handle may call it.
const CurlLibrary& library()
{
    return **curlLibrary();
}

// Lives on performOn's stack for one easy_perform. The callbacks reach it through the user-data
// pointer, so it must stay in place while the transfer runs.
struct Transfer {
    const Request& request;
    CURL* handle;
    Response response;
    bool headNotified = false;
    bool tooLarge = false;
    bool sinkRefused = false;
    // Set only for a final head, not an interim answer or a followed redirect. It tells
    // TransferFailure that the server answered, and it turns a receive error into an unfinished
    // body.
    bool headArrived = false;
    // Marks an intended stop: performOn then returns the response with its status in spite of
    // libcurl's error code.
    bool stoppedAtHead = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    std::string_view chunk(data, bytes);
    if (!transfer->headNotified) {
        transfer->headNotified = true;
        library().easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &transfer->response.status);
        if (transfer->request.onHead)
            transfer->request.onHead(transfer->response);
    }
    if (transfer->request.sink) {
        if (!transfer->request.sink(chunk)) {
            transfer->sinkRefused = true;
            // Returning fewer bytes than given makes libcurl end with a write error. The flag lets
            // performOn report it as a cancel.
            return 0;
        }
        return bytes;
    }
    // The check comes before appending, so the body never exceeds the limit, and a body of exactly
    // the limit passes. With limit 10, 8 bytes held and a chunk of 3, the total is 11 and the
    // transfer stops.
    if (transfer->request.maxBodyBytes && transfer->response.body.size() + bytes > *transfer->request.maxBodyBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->response.body.append(chunk);
    return bytes;
}

// The body length that the head announces: a Content-Length of digits
// only, and no transfer coding that would override it.
std::optional<std::uint64_t> announcedLength(const Response& head)
{
    // With a transfer coding, Content-Length does not describe the body, so no length is
    // announced.
    if (head.header("transfer-encoding"))
        return std::nullopt;
    auto length = head.header("content-length");
    // At most 19 digits keeps value*10+digit inside 64 bits: nineteen nines are below 2^64, about
    // 1.8e19, while 20 digits could overflow.
    if (!length || length->empty() || length->size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *length) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// The blank line after a head. False ends the transfer: the caller wants no
// body of an answer that failed.
bool endOfHead(Transfer* transfer)
{
    long status = 0;
    library().easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    // Interim answers (100 Continue) are followed by the real one.
    if (status < 200)
        return true;
    // Heads of redirects that libcurl will follow are passed over, so the checks below see only
    // the last answer.
    const bool redirectFollowed = transfer->request.followRedirects && status >= 300 && status < 400;
    if (redirectFollowed)
        return true;
    transfer->headArrived = true;
    // Returning false makes libcurl abort. performOn checks stoppedAtHead first and returns this
    // head as a response, not a failure.
    if (transfer->request.onlySuccessBody && status >= 300) {
        transfer->response.status = status;
        transfer->stoppedAtHead = true;
        return false;
    }
    // With a sink nothing is held in memory, so the limit and the reservation apply only to a
    // collected body.
    if (transfer->request.maxBodyBytes && !transfer->request.sink) {
        if (auto announced = announcedLength(transfer->response)) {
            if (*announced > *transfer->request.maxBodyBytes) {
                transfer->tooLarge = true;
                return false;
            }
            // Room for the whole body at once: a large body then takes its
            // own size in memory, not up to twice that while it grows.
            transfer->response.body.reserve(static_cast<std::size_t>(*announced));
        }
    }
    return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // A new status line starts the headers of the next response (after a redirect).
    if (line.starts_with("HTTP/"))
        transfer->response.headers.clear();
    // Each head, interim and redirect ones included, ends with a blank line. Before it, a new
    // status line clears the headers kept from an earlier answer.
    if (line == "\r\n" || line == "\n")
        return endOfHead(transfer) ? size * count : 0;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        // Names are stored in lower case. Values lose leading spaces and tabs and trailing CR, LF
        // and spaces.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        transfer->response.headers.emplace_back(std::move(name), std::string(value));
    }
    return size * count;
}

int onProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which performOn reports
    // as a cancel.
    if (transfer->request.stop.stop_requested())
        return 1;
    // Progress is reported only once bytes arrive, and an unknown total of 0 is passed as no
    // total.
    if (transfer->request.progress && received > 0)
        transfer->request.progress(received, total > 0 ? std::optional<std::int64_t>(total) : std::nullopt);
    return 0;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { library().slist_free_all(list); }
};
struct CurlDeleter {
    void operator()(CURL* curl) const { library().easy_cleanup(curl); }
};

} // namespace

std::optional<std::string> Response::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size()
            && std::equal(key.begin(), key.end(), name.begin(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return value;
    }
    return std::nullopt;
}

// Held by unique_ptr, so its address, which libcurl keeps as the lock user data, stays fixed when
// the ConnectionShare moves.
struct ConnectionShare::State {
    CURLSH* share = nullptr;
    // One lock per kind of shared data, as libcurl asks for.
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    // The lock is chosen by the kind libcurl passes, and the array is sized to CURL_LOCK_DATA_LAST
    // to cover every kind.
    static_cast<ConnectionShare::State*>(user)->locks[data].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* user)
{
    static_cast<ConnectionShare::State*>(user)->locks[data].unlock();
}

} // namespace

ConnectionShare::ConnectionShare(std::unique_ptr<State> state) : state_(std::move(state)) {}

ConnectionShare::~ConnectionShare()
{
    // Each Client created with this share holds a shared_ptr to it, so cleanup runs only after the
    // last such easy handle has gone.
    library().share_cleanup(state_->share);
}

tl::expected<std::shared_ptr<ConnectionShare>, std::string> ConnectionShare::create()
{
    if (auto loaded = curlLibrary(); !loaded)
        return tl::make_unexpected(loaded.error());
    auto state = std::make_unique<State>();
    state->share = library().share_init();
    if (!state->share)
        return tl::make_unexpected(std::string("Could not initialize a secure connection."));
    library().share_setopt(state->share, CURLSHOPT_LOCKFUNC, lockShared);
    library().share_setopt(state->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
    library().share_setopt(state->share, CURLSHOPT_USERDATA, state.get());
    // Connections, TLS sessions and resolved addresses are shared among the clients created with
    // this share.
    library().share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    library().share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    library().share_setopt(state->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return std::make_shared<ConnectionShare>(std::move(state));
}

struct Client::Handle {
    std::unique_ptr<CURL, CurlDeleter> curl;
    // Outlives the easy handle, which leaves the share when cleaned up.
    std::shared_ptr<ConnectionShare> share;
    // The easy handle is cleaned up in the destructor body, before the members are destroyed. Left
    // to member order, `share`, which is declared last, would be destroyed first.
    ~Handle() { curl.reset(); }
};

namespace {

[[nodiscard]] tl::expected<Response, TransferFailure> performOn(CURL* handle, const Request& request)
{
    Transfer transfer{request, handle, {}};
    // Failures carry whether a head arrived and whether the limit was hit, as they stand when fail
    // is called.
    auto fail = [&](std::string message, bool unfinished = false, bool timedOut = false) {
        return tl::make_unexpected(
            TransferFailure{std::move(message), transfer.headArrived, transfer.tooLarge, unfinished, timedOut});
    };

    library().easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // libcurl then uses no signals for timeouts, which matters when transfers run on several
    // threads.
    library().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    library().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    library().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    library().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    // A zero total timeout or low-speed time leaves libcurl's default after the reset. Otherwise,
    // a rate below 1 byte per second for lowSpeedTime's count, which libcurl takes as seconds,
    // ends a stalled transfer.
    if (request.totalTimeout.count() > 0)
        library().easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    if (request.lowSpeedTime.count() > 0) {
        library().easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        library().easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.lowSpeedTime.count()));
    }
    library().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    library().easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    if (request.httpsOnly) {
        // Both the first address and every redirect target are limited to https.
        library().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
        library().easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        library().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        library().easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    // An empty proxy string makes libcurl use no proxy, even one named in the environment.
    if (!request.useProxy)
        library().easy_setopt(handle, CURLOPT_PROXY, "");
    library().easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    library().easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    library().easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    library().easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    library().easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    library().easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    library().easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    // HEAD asks for no body. Any method but GET and HEAD is sent as a custom request, with the
    // body below if one is given.
    if (request.method == "HEAD") {
        library().easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        library().easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // libcurl keeps this pointer rather than a copy, so the body must outlive easy_perform,
        // which it does as part of the request passed in. The explicit size lets the body hold
        // zero bytes.
        library().easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        library().easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        headers.reset(library().slist_append(headers.release(), line.c_str()));
    }
    // A header name with a colon and nothing after it removes the header
    // libcurl would add.
    if (!request.sendDefaultAccept)
        headers.reset(library().slist_append(headers.release(), "Accept:"));
    if (headers)
        library().easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_slist, SlistDeleter> connectTo;
    const TestRedirect redirect = testRedirect();
    for (const auto& entry : redirect.connectTo)
        connectTo.reset(library().slist_append(connectTo.release(), entry.c_str()));
    if (connectTo)
        library().easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
    if (redirect.caFile)
        library().easy_setopt(handle, CURLOPT_CAINFO, redirect.caFile->c_str());

    CURLcode code = library().easy_perform(handle);
    // Order matters: an intended stop at the head is a result, and an over-limit body comes next.
    // Both make libcurl's code an error, so they are checked before that code.
    if (transfer.stoppedAtHead)
        return std::move(transfer.response);
    if (transfer.tooLarge)
        return fail(request.tooLargeMessage);
    if (code != CURLE_OK) {
        if (code == CURLE_ABORTED_BY_CALLBACK || transfer.sinkRefused)
            return fail("The transfer was canceled.");
        // libcurl refuses a disallowed scheme, first address or redirect
        // target alike, before it connects.
        if (code == CURLE_UNSUPPORTED_PROTOCOL && request.httpsOnly && request.notHttpsMessage)
            return fail(*request.notHttpsMessage);
        // A body cut short after its head counts as unfinished, and a timeout is flagged, so
        // callers can tell these from other failures.
        bool unfinished = code == CURLE_PARTIAL_FILE || (code == CURLE_RECV_ERROR && transfer.headArrived);
        return fail(std::string(library().easy_strerror(code)) + ".", unfinished, code == CURLE_OPERATION_TIMEDOUT);
    }
    // Read after the transfer, so the status is the last answer's and finalUrl is the address
    // after redirects.
    library().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    char* finalUrl = nullptr;
    library().easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &finalUrl);
    if (finalUrl)
        transfer.response.finalUrl = finalUrl;
    return std::move(transfer.response);
}

} // namespace

tl::expected<Client, std::string> Client::create()
{
    if (auto loaded = curlLibrary(); !loaded)
        return tl::make_unexpected(loaded.error());
    std::unique_ptr<CURL, CurlDeleter> curl(library().easy_init());
    if (!curl)
        return tl::make_unexpected(std::string("Could not initialize a secure connection."));
    auto handle = std::make_shared<Handle>();
    handle->curl = std::move(curl);
    return Client(std::move(handle));
}

tl::expected<Client, std::string> Client::create(std::shared_ptr<ConnectionShare> share)
{
    auto client = create();
    if (client)
        client->handle_->share = std::move(share);
    return client;
}

tl::expected<Response, TransferFailure> Client::send(const Request& request)
{
    // Options of the last request must not leak into this one; the
    // connection cache survives a reset.
    library().easy_reset(handle_->curl.get());
    if (handle_->share)
        library().easy_setopt(handle_->curl.get(), CURLOPT_SHARE, handle_->share->state().share);
    return performOn(handle_->curl.get(), request);
}

tl::expected<Response, std::string> perform(const Request& request)
{
    auto client = Client::create();
    if (!client)
        return tl::make_unexpected(client.error());
    // One Client is made per call, so no connection is reused across calls, and only the message
    // of a TransferFailure is kept.
    return client->send(request).map_error([](TransferFailure failure) { return std::move(failure.message); });
}

std::string percentEncode(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Unreserved characters pass unchanged, and every other byte becomes %XX in upper case. A
        // space gives %20, and the bytes C3 A9 give %C3%A9.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 15]);
        }
    }
    return out;
}

} // namespace mirel::http
