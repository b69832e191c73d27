// The connection operations with the fake browser and fake Google: the slot,
// the cancel, the deadline on a test clock, the stored records and events.

#include "src/connections/sign_in/testing/sign_in_fixture.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

#include "src/connections/credential.h"
#include "src/connections/oauth_client.h"
#include "src/connections/sign_in/google_commands.h"
#include "src/sentences.h"
#include "tests/support/loopback.h"

namespace mirel_desktop_lib::connections::testing {
namespace {

namespace sentences = mirel_desktop_lib::sentences;
using Done = tl::expected<void, std::string>;

// "" for success, else the sentence: one text to compare.
std::string said(const Done& done)
{
    return done ? std::string() : done.error();
}

constexpr std::string_view kOtherClient
    = R"({"installed":{"client_id":"7-y.apps.googleusercontent.com","client_secret":"other"}})";

// Only turns the sentence into a std::string, so it compares directly with what `said` returns.
std::string failed(std::string_view sentence)
{
    return std::string(sentence);
}

int port_of_redirect(const std::string& consent_url)
{
    auto pairs = formPairs(consent_url.substr(consent_url.find('?') + 1));
    std::string redirect = valueOf(pairs, "redirect_uri");
    return std::stoi(redirect.substr(std::string_view("http://127.0.0.1:").size()));
}

// Plays the browser by hand: the redirect with the consent page's state.
void finish_consent(const std::string& consent_url)
{
    auto pairs = formPairs(consent_url.substr(consent_url.find('?') + 1));
    int port = port_of_redirect(consent_url);
    // A negative descriptor means nothing accepted the connection; ASSERT_GE then leaves this void
    // helper.
    int fd = mirel::testing::connectLoopback(port);
    ASSERT_GE(fd, 0);
    // Sends the state copied from the consent URL so the listener accepts the request as this
    // sign-in's redirect, with a made-up code.
    std::string request = "GET /oauth/google?state=" + valueOf(pairs, "state")
        + "&code=by-hand HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // MSG_NOSIGNAL keeps a listener that has already closed from killing the test with SIGPIPE.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char buffer[512];
    // Reads until the listener closes the connection or fails, so its answer is finished before
    // the test goes on.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
}

class GoogleCommands : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // connect_google copies the keychain and built-in client from connections_ into the
        // sign-in setup, so these two fields decide what every command in a test reads and writes.
        connections_.keychain = &keychain_.cache;
        connections_.built_in_client = kBuiltIn;
    }
    GoogleCommandEnvironment environment()
    {
        GoogleCommandEnvironment environment;
        environment.connections = &connections_;
        environment.sign_in = setup();
        // Counts changed events instead of emitting them; the counter is atomic because connects
        // also run on std::async threads.
        environment.connections_changed = [this] { ++events_; };
        return environment;
    }
    std::string connect(std::string_view service) { return said(connect_google(environment(), service)); }
    // Runs a connect on its own thread so the test can act while the sign-in waits. The service is
    // taken by value because the lambda outlives the caller's argument.
    std::future<std::string> connect_later(std::string service)
    {
        return std::async(std::launch::async, [this, service] { return connect(service); });
    }
    std::string disconnect(std::string_view service) { return said(disconnect_google(environment(), service)); }
    std::string configure(std::string_view text) { return said(configure_google(environment(), text)); }
    std::string status_text()
    {
        auto status = google_status_value(connections_);
        return status ? status->dump() : status.error();
    }
    // The slot is tried and released at once, so this is true only when no connect, disconnect or
    // configure holds it.
    bool slot_free()
    {
        auto slot = connections_.operation_slot.tryAcquire();
        return static_cast<bool>(slot);
    }
    void open_review()
    {
        auto guard = connections_.pending_review.lock.acquire(std::stop_token{});
        connections_.pending_review.review = agent_tools::ActionReview{.id = "r1"};
    }
    bool review_open()
    {
        auto guard = connections_.pending_review.lock.acquire(std::stop_token{});
        return connections_.pending_review.review.has_value();
    }

    Connections connections_;
    std::atomic<int> events_{0};
};

// Builds the exact status text, with calendar always before gmail. Each fragment supplies the
// email and the capabilities, and this function closes the entry's brace.
std::string status(bool configured, std::string_view calendar, std::string_view gmail)
{
    return R"({"configured":)" + std::string(configured ? "true" : "false") + R"(,"connections":[)"
        + R"({"id":"calendar","email":)" + std::string(calendar) + "},"
        + R"({"id":"gmail","email":)" + std::string(gmail) + "}]}";
}
// What a service with nothing stored shows: a null email and every capability false.
constexpr std::string_view kNone = R"(null,"capabilities":{"read":false,"write":false,"calendars":false,"modify":false})";
// The gmail entry as the fixture's default sign-in stores it: read, write and modify granted,
// calendars not.
constexpr std::string_view kAdaMail
    = R"("ada@example.org","capabilities":{"read":true,"write":true,"calendars":false,"modify":true})";

TEST_F(GoogleCommands, ConnectSavesTheCredentialAndTheStatusShowsItInItsKeyOrder)
{
    EXPECT_EQ(status_text(), status(true, kNone, kNone));
    EXPECT_EQ(connect("gmail"), "");
    EXPECT_EQ(events_, 1);
    EXPECT_EQ(status_text(), status(true, kNone, kAdaMail));
    auto stored = load_credential(keychain_.cache, "gmail");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->refresh_token, "rt-1");
    EXPECT_TRUE(slot_free());
}

// The slot is held for the whole test, so a refusal that reached the slot would say an operation
// is running; getting kUnknownConnection instead proves the name check comes first. The check is
// case-sensitive, and the empty string is refused too.
TEST_F(GoogleCommands, UnknownServicesAreRefusedBeforeTheSlot)
{
    auto held = connections_.operation_slot.tryAcquire();
    for (std::string_view service : {"Calendar", "GMAIL", "drive", ""}) {
        EXPECT_EQ(connect(service), failed(sentences::kUnknownConnection)) << service;
        EXPECT_EQ(disconnect(service), failed(sentences::kUnknownConnection)) << service;
    }
    EXPECT_EQ(events_, 0);
}

TEST_F(GoogleCommands, AWaitingSignInHoldsTheSlotUntilCanceled)
{
    // With the browser set to "none" the sign-in keeps waiting, which the zero-timeout checks
    // below confirm.
    browser_acts("none");
    auto waiting = connect_later("calendar");
    auto urls = opened();
    ASSERT_EQ(urls.size(), 1u);
    int port = port_of_redirect(urls[0]);

    EXPECT_EQ(connect("gmail"), failed(sentences::kGoogleOperationRunning));
    EXPECT_EQ(disconnect("gmail"), failed(sentences::kFinishGoogleOperation));
    // Invalid JSON is refused before the slot is tried, so it reports the JSON error rather than
    // the running operation.
    EXPECT_EQ(configure("not json"), failed(sentences::kChooseValidClientJson));
    EXPECT_EQ(configure(kOtherClient), failed(sentences::kFinishGoogleOperation));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    connections_.cancel.notifyAll();
    EXPECT_EQ(waiting.get(), failed(sentences::kSignInCanceled));
    // After the cancel, the redirect listener's port no longer accepts connections.
    int refused = mirel::testing::connectLoopback(port);
    EXPECT_EQ(refused, -1);
    if (refused >= 0)
        ::close(refused);
    EXPECT_TRUE(slot_free());
    EXPECT_EQ(events_, 0);
    // A canceled sign-in stores nothing for the service.
    EXPECT_FALSE(keychain_.item("calendar"));
}

// The cancel happens before the connect subscribes, so its ticket is not notified and the connect
// completes.
TEST_F(GoogleCommands, ACancelWithNothingRunningIsNotKeptForTheNextConnect)
{
    connections_.cancel.notifyAll();
    EXPECT_EQ(connect("gmail"), "");
    EXPECT_EQ(events_, 1);
}

TEST_F(GoogleCommands, TheDeadlineEndsASignInNobodyCompletes)
{
    browser_acts("none");
    auto waiting = connect_later("gmail");
    ASSERT_EQ(opened().size(), 1u);
    // The deadline is 300 seconds after the connect starts. At 299 seconds the connect is still
    // pending after a real 60 ms wait, and the next second reaches the deadline and ends it.
    clock_.advance(std::chrono::seconds(299));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(60)), std::future_status::timeout);
    clock_.advance(std::chrono::seconds(1));
    EXPECT_EQ(waiting.get(), failed(sentences::kSignInTimedOut));
    EXPECT_TRUE(slot_free());
    EXPECT_EQ(events_, 0);
}

TEST_F(GoogleCommands, StatusDuringASignInAnswersAtOnceWithWhatIsStored)
{
    browser_acts("none");
    auto waiting = connect_later("gmail");
    auto urls = opened();
    ASSERT_EQ(urls.size(), 1u);
    // The user is still in the browser: the status does not wait for them.
    EXPECT_EQ(status_text(), status(true, kNone, kNone));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Completes the waiting sign-in by sending the redirect the browser would have sent.
    finish_consent(urls[0]);
    EXPECT_EQ(waiting.get(), "");
    EXPECT_EQ(status_text(), status(true, kNone, kAdaMail));
}

// Holds one of fake Google's answers until the test lets it go, and tells
// the test when a request has arrived. The server's thread shares the state,
// so it may wake after the test has moved on.
class Stall {
public:
    // Marks the request as arrived and wakes the test. It then blocks the server thread until
    // release, and answers only after unlocking, so the real handler never runs under the mutex.
    mirel::testing::FakeGoogle::Handler holding(mirel::testing::FakeGoogle::Handler answer)
    {
        return [state = state_, answer = std::move(answer)](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(state->mutex);
            state->arrived = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            lock.unlock();
            answer(request, response);
        };
    }
    bool wait_for_arrival()
    {
        std::unique_lock lock(state_->mutex);
        // The 20-second bound makes a connect that never reaches Google fail the test instead of
        // hanging it.
        return state_->changed.wait_for(lock, std::chrono::seconds(20), [this] { return state_->arrived; });
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    // Releasing on destruction means a stalled server thread is never left blocked once the loop
    // iteration ends.
    ~Stall() { release(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool arrived = false;
        bool released = false;
    };
    // The state is shared because copies of the handler live in the server's thread and can
    // outlive this Stall.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Each case hangs a different wait: the keychain read of the client, the token exchange, or the
// user-information request. The fourth case has the exchange answer only after the time is over.
// Every case must end in kSignInTimedOut with nothing stored.
TEST_F(GoogleCommands, TheDeadlineBoundsEveryWaitOfTheConnectAndNothingIsStoredAfterIt)
{
    enum class Hang { ClientRead, CodeExchange, UserInformation, ExchangeAnsweredLate };
    for (Hang hang : {Hang::ClientRead, Hang::CodeExchange, Hang::UserInformation, Hang::ExchangeAnsweredLate}) {
        SCOPED_TRACE(static_cast<int>(hang));
        // A fresh keychain for each case, so its write count starts at zero and the fixture's
        // keychain is left untouched.
        TestKeychain keychain;
        connections_.keychain = &keychain.cache;
        auto environment = this->environment();
        environment.sign_in.keychain = &keychain.cache;
        Stall stall;
        const std::string token_body = R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":7200,"scope":")"
            + scope("gmail.readonly") + R"("})";
        answer_token(token_body);
        answer_user(R"({"email":"ada@example.org","email_verified":true})");
        if (hang == Hang::ClientRead)
            keychain.store->hold_reads(true); // an unlock prompt nobody answers
        if (hang == Hang::CodeExchange)
            google_->answer("POST", "/token", stall.holding(mirel::testing::FakeGoogle::json(token_body)));
        if (hang == Hang::UserInformation)
            google_->answer("GET", "/v1/userinfo",
                stall.holding(mirel::testing::FakeGoogle::json(R"({"email":"ada@example.org","email_verified":true})")));
        if (hang == Hang::ExchangeAnsweredLate) {
            // Google answers, but only once the connect's time is over.
            google_->answer("POST", "/token", [this, token_body](const httplib::Request&, httplib::Response& response) {
                // The handler moves the clock 301 seconds past the start while answering. The
                // sign-in therefore gets a credential, and connect_google's deadline check after
                // it refuses to save it.
                clock_.advance(std::chrono::seconds(301));
                response.set_content(token_body, "application/json");
            });
        }

        auto waiting = std::async(std::launch::async, [&] { return said(connect_google(environment, "gmail")); });
        // Waits until the client read has actually begun, so moving the clock races nothing that
        // has not started yet.
        if (hang == Hang::ClientRead)
            keychain.store->wait_for_reads(1);
        if (hang == Hang::CodeExchange || hang == Hang::UserInformation) {
            ASSERT_TRUE(stall.wait_for_arrival());
        }
        // The late-answer case moves the clock itself, so only the hanging cases step through the
        // deadline here.
        if (hang != Hang::ExchangeAnsweredLate) {
            clock_.advance(std::chrono::seconds(299));
            EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(60)), std::future_status::timeout);
            clock_.advance(std::chrono::seconds(1));
        }
        // A real 10-second bound, so a deadline that fails to wake the connect fails the test
        // instead of blocking it.
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(waiting.get(), failed(sentences::kSignInTimedOut));
        EXPECT_TRUE(slot_free());
        EXPECT_EQ(events_, 0);
        EXPECT_FALSE(keychain.item("gmail"));
        // Whatever was still running finishes without storing anything.
        keychain.store->hold_reads(false);
        stall.release();
        EXPECT_EQ(keychain.store->writes(), 0);
        // Puts connections_ back on the fixture's keychain before the loop's local keychain is
        // destroyed.
        connections_.keychain = &keychain_.cache;
    }
}

TEST_F(GoogleCommands, AnUnreadableKeychainIsNoProofThatNothingIsConnected)
{
    ASSERT_TRUE(save_credential(keychain_.cache, "gmail", {"a", "r", 1, scope("gmail.readonly"), "g@x.org"}));
    // A fresh run whose Secret Service cannot be reached.
    TestKeychain keychain;
    keychain.put("gmail", *keychain_.item("gmail"));
    connections_.keychain = &keychain.cache;
    // With reads failing, configure cannot tell whether a service is connected, so it refuses;
    // status refuses too instead of reporting nothing connected.
    keychain.store->fail_reads(true);
    EXPECT_EQ(configure(kOtherClient), failed(sentences::kAllowKeychainAccess));
    EXPECT_EQ(status_text(), failed(sentences::kAllowKeychainAccess));
    EXPECT_FALSE(keychain.item("client"));
    // Once it answers, the stored connection is there: nothing was remembered.
    keychain.store->fail_reads(false);
    EXPECT_EQ(configure(kOtherClient), failed(sentences::kDisconnectBeforeReplacingClient));
    EXPECT_NE(status_text().find(R"("email":"g@x.org")"), std::string::npos);
    connections_.keychain = &keychain_.cache;
}

TEST_F(GoogleCommands, DisconnectForgetsTheServiceAndAlwaysTellsThePage)
{
    // Disconnecting a service with nothing stored still succeeds and emits an event. The connect
    // adds a second event and the disconnect a third.
    EXPECT_EQ(disconnect("gmail"), "");
    EXPECT_EQ(events_, 1);
    ASSERT_EQ(connect("gmail"), "");
    EXPECT_EQ(disconnect("gmail"), "");
    EXPECT_EQ(events_, 3);
    EXPECT_FALSE(keychain_.item("gmail"));
    EXPECT_EQ(status_text(), status(true, kNone, kNone));
}

TEST_F(GoogleCommands, ConnectAndDisconnectDropAnOpenReview)
{
    open_review();
    ASSERT_EQ(disconnect("calendar"), "");
    EXPECT_FALSE(review_open());

    open_review();
    browser_acts("error");
    EXPECT_EQ(connect("gmail"), failed(sentences::kSignInDeclined));
    // The declined sign-in returns before empty_pending_review, so the review stays open.
    EXPECT_TRUE(review_open()); // a failed sign-in changes nothing

    browser_acts("code");
    ASSERT_EQ(connect("gmail"), "");
    EXPECT_FALSE(review_open());
}

TEST_F(GoogleCommands, ConfigureReplacesTheClientOnlyWithNothingConnected)
{
    ASSERT_TRUE(save_credential(keychain_.cache, "calendar", {"a", "r", 1, scope("calendar.readonly"), "c@x.org"}));
    ASSERT_EQ(connect("gmail"), "");
    // configure_google checks both calendar and gmail, so a client can only be replaced once both
    // are disconnected.
    EXPECT_EQ(configure(kOtherClient), failed(sentences::kDisconnectBeforeReplacingClient));
    ASSERT_EQ(disconnect("calendar"), "");
    EXPECT_EQ(configure(kOtherClient), failed(sentences::kDisconnectBeforeReplacingClient));
    ASSERT_EQ(disconnect("gmail"), "");
    int events = events_;
    EXPECT_EQ(configure(kOtherClient), "");
    // A successful configure emits no changed event.
    EXPECT_EQ(events_, events);
    EXPECT_EQ(keychain_.item("client"), R"({"client_id":"7-y.apps.googleusercontent.com","client_secret":"other"})");
    EXPECT_EQ(status_text(), status(true, kNone, kNone));

    // The next sign-in asks for the imported client.
    ASSERT_EQ(connect("gmail"), "");
    // The trailing '&' makes the search match the whole client id, not just a prefix of a longer
    // one.
    EXPECT_NE(opened(2).back().find("client_id=7-y.apps.googleusercontent.com&"), std::string::npos);
}

TEST_F(GoogleCommands, HelpPagesOpenGooglesAddresses)
{
    EXPECT_EQ(google_help_address("setup"), "https://console.cloud.google.com/auth/clients");
    EXPECT_EQ(google_help_address("access"), "https://myaccount.google.com/connections");
    EXPECT_FALSE(google_help_address("help"));
    // Page names are matched case-sensitively.
    EXPECT_FALSE(google_help_address("APIS"));
    browser_acts("none");
    auto apis = google_help_address("apis");
    ASSERT_TRUE(apis);
    EXPECT_EQ(said(open_url(browser(), *apis)), "");
    EXPECT_EQ(opened(), (std::vector<std::string>{"https://console.cloud.google.com/apis/library"}));
}

} // namespace
} // namespace mirel_desktop_lib::connections::testing
