/*
 * Tests the snapshot against an in-memory test keychain: both services reported in order with
 * their capability flags, any unreadable record failing the whole result, and queuing behind a
 * held operation slot. Each Fixture points Connections at its own cache and a built-in client, so
 * configured starts out true.
 */
#include <thread>

#include <gtest/gtest.h>

#include "src/connections/connection_snapshot.h"
#include "src/connections/google_scopes.h"
#include "src/connections/testing/test_keychain.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {
namespace {

constexpr std::string_view kBuiltIn
    = R"({"installed":{"client_id":"1-a.apps.googleusercontent.com","client_secret":"GOCSPX-x"}})";

// Builds stored credential text with the given email and scope; the other fields are fixed.
std::string credential(std::string_view email, std::string_view scope)
{
    return R"({"access_token":"a","refresh_token":"r","expires_at":1,"scope":")" + std::string(scope)
        + R"(","email":")" + std::string(email) + R"("})";
}

struct Fixture {
    TestKeychain keychain;
    Connections connections;
    Fixture()
    {
        // Replaces the default process keychain cache with this fixture's memory store.
        connections.keychain = &keychain.cache;
        connections.built_in_client = kBuiltIn;
    }
};

// One line per service: "id email flags".
std::string shown(const ConnectionSnapshot& snapshot)
{
    std::string out = snapshot.configured ? "configured" : "not configured";
    for (const auto& status : snapshot.connections) {
        const auto& c = status.capabilities;
        // The flags are read, write, calendars and modify in that order, with a dash for each one
        // not granted; an absent account also shows as a dash.
        out += "\n" + status.service + " " + status.account.value_or("-") + " " + (c.read ? "r" : "-")
            + (c.write ? "w" : "-") + (c.calendars ? "c" : "-") + (c.modify ? "m" : "-");
    }
    return out;
}

TEST(ConnectionSnapshot, ReportsBothServicesInOrder)
{
    Fixture f;
    auto empty = connection_snapshot(f.connections);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(shown(*empty), "configured\ncalendar - ----\ngmail - ----");

    // The answers of the first snapshot are remembered, hence a fresh one.
    Fixture g;
    g.connections.built_in_client = "";
    // gmail.send grants write only, and calendar.readonly grants read and calendars, as the
    // expected lines show.
    g.keychain.put("gmail", credential("me@x.org", "openid email " + std::string(kScopePrefix) + "gmail.send"));
    g.keychain.put("calendar", credential("cal@x.org", std::string(kScopePrefix) + "calendar.readonly"));
    auto both = connection_snapshot(g.connections);
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(shown(*both), "not configured\ncalendar cal@x.org r-c-\ngmail me@x.org -w--");
}

TEST(ConnectionSnapshot, AnyUnreadableRecordFailsItWhole)
{
    Fixture damaged;
    // The calendar record reads fine, but the gmail one lacks keys, and that alone fails the whole
    // snapshot.
    damaged.keychain.put("calendar", credential("cal@x.org", ""));
    damaged.keychain.put("gmail", R"({"access_token":"a"})");
    EXPECT_EQ(connection_snapshot(damaged.connections).error(), sentences::kConnectionSettingsDamaged);

    Fixture client;
    // An array is not a client object, so the client read fails after both services have read
    // successfully.
    client.keychain.put("client", "[]");
    EXPECT_EQ(connection_snapshot(client.connections).error(), sentences::kConnectionSettingsDamaged);

    Fixture refused;
    refused.keychain.store->fail_reads(true);
    EXPECT_EQ(connection_snapshot(refused.connections).error(), sentences::kAllowKeychainAccess);
    // The slot is free again after a failure.
    EXPECT_TRUE(refused.connections.operation_slot.tryAcquire());
}

TEST(ConnectionSnapshot, WaitsForTheOperationSlot)
{
    Fixture f;
    auto held = f.connections.operation_slot.tryAcquire();
    ASSERT_TRUE(held);
    std::optional<tl::expected<ConnectionSnapshot, std::string>> result;
    std::jthread status([&] { result = connection_snapshot(f.connections); });
    // Spins until the snapshot thread is queued behind the held slot.
    while (f.connections.operation_slot.queued() != 1)
        std::this_thread::yield();
    // What the operation stores while holding the slot is what the
    // snapshot then shows.
    f.keychain.put("gmail", credential("new@x.org", std::string(kScopePrefix) + "gmail.modify"));
    // No Keychain read has happened yet, so the snapshot is waiting rather than reading early.
    EXPECT_EQ(f.keychain.store->reads(), 0);
    held.release();
    status.join();
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(shown(**result), "configured\ncalendar - ----\ngmail new@x.org rw-m");

    // A wait that is called off fails instead of hanging on.
    auto busy = f.connections.operation_slot.tryAcquire();
    std::stop_source stop;
    stop.request_stop();
    // Stop is already requested, so waiting for the busy slot gives up at once.
    EXPECT_FALSE(connection_snapshot(f.connections, stop.get_token()));
}

} // namespace
} // namespace mirel_desktop_lib::connections
