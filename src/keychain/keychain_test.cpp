// The Keychain's cache, order and sentences against a store in memory, and
// its sentences when there is no Secret Service at all.

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/time/clock.h"
#include "src/keychain/keychain.h"
#include "src/keychain/libsecret_store.h"
#include "src/keychain/testing/keyring_fixture.h"
#include "src/keychain/testing/memory_secret_store.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::keychain {
namespace {

namespace sentences = mirel_desktop_lib::sentences;
using testing::shown;

struct Fixture {
    // A brief wait far longer than these tests take, so only the test of the
    // bound meets it.
    explicit Fixture(std::chrono::milliseconds briefWait = std::chrono::minutes(5),
        const mirel::Clock& clock = mirel::SystemClock::shared())
        : cache(store, briefWait, clock)
    {
    }

    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    KeychainCache cache;

    [[nodiscard]] tl::expected<std::optional<std::string>, std::string> load(std::string_view account, std::stop_token stop = {})
    {
        return keychain_call(cache, account, KeychainOperation::load(), stop);
    }
};

std::string failure(const tl::expected<std::optional<std::string>, std::string>& answer)
{
    return answer ? "<no failure>" : answer.error();
}

TEST(Keychain, RemembersWhatTheStoreAnswered)
{
    Fixture f;
    // Nothing stored: asked once, then answered from memory.
    EXPECT_EQ(shown(f.load("gmail")), "none");
    EXPECT_EQ(shown(f.load("gmail")), "none");
    EXPECT_EQ(f.store->reads(), 1);

    ASSERT_TRUE(keychain_call(f.cache, "gmail", KeychainOperation::save("one")));
    ASSERT_TRUE(keychain_call(f.cache, "gmail", KeychainOperation::save("two")));
    EXPECT_EQ(f.store->item(kGoogleService, "gmail"), "two");
    EXPECT_EQ(shown(f.load("gmail")), "text: two");
    EXPECT_EQ(f.store->reads(), 1);

    // A change behind our back is not seen for a remembered account...
    f.store->put(kGoogleService, "gmail", "elsewhere");
    EXPECT_EQ(shown(f.load("gmail")), "text: two");
    // ...but is for another one, which is asked on its own.
    f.store->put(kGoogleService, "calendar", "cal");
    EXPECT_EQ(shown(f.load("calendar")), "text: cal");
    EXPECT_EQ(f.store->reads(), 2);

    ASSERT_TRUE(keychain_call(f.cache, "gmail", KeychainOperation::remove()));
    EXPECT_EQ(f.store->item(kGoogleService, "gmail"), std::nullopt);
    EXPECT_EQ(shown(f.load("gmail")), "none");
    // Deleting what is not there succeeds.
    EXPECT_TRUE(keychain_call(f.cache, "never", KeychainOperation::remove()));
    EXPECT_EQ(f.store->reads(), 2);
}

TEST(Keychain, FailuresAreSentencesAndAreNotRemembered)
{
    Fixture f;
    f.store->put(kGoogleService, "gmail", std::string("\xff\xfe", 2));
    // Every load asks again and fails again.
    EXPECT_EQ(failure(f.load("gmail")), sentences::kInvalidKeychainCredential);
    EXPECT_EQ(failure(f.load("gmail")), sentences::kInvalidKeychainCredential);
    EXPECT_EQ(f.store->reads(), 2);

    f.store->fail_reads(true);
    EXPECT_EQ(failure(f.load("calendar")), sentences::kAllowKeychainAccess);
    f.store->fail_reads(false);
    f.store->put(kGoogleService, "calendar", "c");
    EXPECT_EQ(shown(f.load("calendar")), "text: c");

    // A failed save forgets the old answer: the next load asks the store.
    f.store->fail_writes(true);
    EXPECT_EQ(failure(keychain_call(f.cache, "calendar", KeychainOperation::save("new"))),
        sentences::kCouldNotSaveCredentials);
    int readsBefore = f.store->reads();
    EXPECT_EQ(shown(f.load("calendar")), "text: c");
    EXPECT_EQ(f.store->reads(), readsBefore + 1);

    f.store->fail_removes(true);
    EXPECT_EQ(failure(keychain_call(f.cache, "calendar", KeychainOperation::remove())),
        sentences::kCouldNotRemoveCredentials);
    EXPECT_EQ(shown(f.load("calendar")), "text: c");
    EXPECT_EQ(f.store->reads(), readsBefore + 2);
}

TEST(Keychain, ConcurrentLoadsOfAnUnknownAccountAskOnce)
{
    Fixture f;
    f.store->put(kGoogleService, "gmail", "g");
    f.store->hold_reads(true);
    tl::expected<std::optional<std::string>, std::string> first, second;
    std::jthread a([&] { first = f.load("gmail"); });
    f.store->wait_for_reads(1);
    std::jthread b([&] { second = f.load("gmail"); });
    f.store->hold_reads(false);
    a.join();
    b.join();
    EXPECT_EQ(shown(first), "text: g");
    EXPECT_EQ(shown(second), "text: g");
    EXPECT_EQ(f.store->reads(), 1);
}

TEST(Keychain, AnAbandonedCallReleasesTheLockAndIsNotRemembered)
{
    Fixture f;
    f.store->put(kGoogleService, "gmail", "g");
    f.store->hold_reads(true);
    std::stop_source stop;
    tl::expected<std::optional<std::string>, std::string> abandoned;
    std::jthread caller([&] { abandoned = f.load("gmail", stop.get_token()); });
    f.store->wait_for_reads(1);
    stop.request_stop();
    caller.join();
    EXPECT_EQ(failure(abandoned), sentences::kKeychainOperationFailed);
    f.store->hold_reads(false);
    // The lock is free and the dropped answer was not kept.
    EXPECT_EQ(shown(f.load("gmail")), "text: g");
    EXPECT_EQ(f.store->reads(), 2);
}

TEST(Keychain, TheCachesEndMakesAStoreCallThatNeverAnswersGiveUpAndJoinsIt)
{
    using namespace std::chrono_literals;
    mirel::ManualClock clock;
    auto f = std::make_unique<Fixture>(300ms, clock);
    auto store = f->store;
    store->hold_reads(true);
    auto stuck = std::async(std::launch::async, [&] { return f->load("gmail"); });
    store->wait_for_reads(1);
    clock.advance(300ms);
    ASSERT_EQ(stuck.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(failure(stuck.get()), sentences::kKeyringDidNotAnswer);
    // The read still waits inside the store; the cache's end must not leave
    // it behind.
    EXPECT_EQ(store->reads_running(), 1);
    auto ended = std::async(std::launch::async, [&f] { f.reset(); });
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(store->reads_running(), 0);
}

TEST(Keychain, AKeyringThatNeverAnswersHoldsABriefCallForItsWaitOnly)
{
    using namespace std::chrono_literals;
    // A keyring that takes the read and never answers (a hidden unlock
    // prompt, a hung daemon). The brief wait runs on the test's clock.
    mirel::ManualClock clock;
    Fixture f(300ms, clock);
    f.store->put(kGoogleService, "gmail", "g");
    f.store->hold_reads(true);
    auto stuck = std::async(std::launch::async, [&] { return f.load("gmail"); });
    f.store->wait_for_reads(1);
    // Counted from the call's start, before the read: short of it by a
    // moment, the call still waits.
    clock.advance(299ms);
    EXPECT_EQ(stuck.wait_for(50ms), std::future_status::timeout);
    clock.advance(1ms);
    ASSERT_EQ(stuck.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(failure(stuck.get()), sentences::kKeyringDidNotAnswer);

    // The calls after it neither pile up behind the stuck read nor ask the
    // keyring again while it runs: each gives up at its own bound, loads,
    // saves and removals alike. A call's bound counts from its start, which
    // the test does not see: the clock moves on until the call has given up.
    auto givenUp = [&](const KeychainOperation& operation) -> std::string {
        auto call = std::async(std::launch::async, [&] { return keychain_call(f.cache, "calendar", operation); });
        for (int look = 0; look < 400 && call.wait_for(50ms) != std::future_status::ready; ++look)
            clock.advance(300ms);
        if (call.wait_for(0ms) != std::future_status::ready)
            return "<still waiting>";
        return failure(call.get());
    };
    const std::vector<KeychainOperation> later
        = {KeychainOperation::load(), KeychainOperation::save("new"), KeychainOperation::remove()};
    for (const auto& operation : later) {
        SCOPED_TRACE(static_cast<int>(operation.kind));
        EXPECT_EQ(givenUp(operation), sentences::kKeyringDidNotAnswer);
    }
    EXPECT_EQ(f.store->reads(), 1);
    EXPECT_EQ(f.store->writes(), 0);
    EXPECT_EQ(f.store->removes(), 0);

    // A stop request while waiting for the stuck read is the failure it always was.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(failure(f.load("gmail", stop.get_token())), sentences::kKeychainOperationFailed);

    // What the user started and watches waits for the keyring, however long
    // it takes: the stuck read first, then its own call.
    auto patient = std::async(std::launch::async, [&] {
        return keychain_call(f.cache, "gmail", KeychainOperation::save("mine"), {}, KeychainPatience::UntilAnswered);
    });
    clock.advance(1h);
    EXPECT_EQ(patient.wait_for(500ms), std::future_status::timeout);
    f.store->hold_reads(false);
    EXPECT_EQ(shown(patient.get()), "none");
    // The late answer of the abandoned read was dropped; the save is what is known.
    EXPECT_EQ(shown(f.load("gmail")), "text: mine");
    EXPECT_EQ(f.store->reads(), 1);
}

TEST(Keychain, WithoutASecretServiceNothingIsReadStoredOrRemembered)
{
    // A bus that cannot be reached (a keyring that has not started yet) says
    // nothing about what is stored: every call fails with its sentence, the
    // failed read is not remembered, and nothing falls back to a plain file.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mirel-test-bus", 1);
    KeychainCache cache(std::make_shared<LibsecretStore>());
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(failure(keychain_call(cache, "gmail", KeychainOperation::load())), sentences::kAllowKeychainAccess);
    EXPECT_EQ(failure(keychain_call(cache, "gmail", KeychainOperation::save("x"))),
        sentences::kCouldNotSaveCredentials);
    EXPECT_EQ(failure(keychain_call(cache, "gmail", KeychainOperation::remove())),
        sentences::kCouldNotRemoveCredentials);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
} // namespace mirel_desktop_lib::keychain
