/*
 * Tests for the async helpers. Notifier tickets, which see only notifications after subscribing;
 * Notifier listeners, which hear only while they live; WakeFd readability; OneShot sender/receiver
 * pairs on real and manual clocks; SerialQueue order and lifetime; and Subscribers whose tokens
 * are dropped from inside a callback. Each test drives one helper through its edge cases, often
 * across threads.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/async/notifier.h"
#include "common/async/one_shot.h"
#include "common/async/serial_queue.h"
#include "common/async/subscribers.h"
#include "common/async/wake_fd.h"
#include "common/time/clock.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;

// A deadline of now makes waitUntil return false at once instead of blocking.
TEST(Notifier, NotificationBeforeSubscribingIsLost)
{
    Notifier notifier;
    notifier.notifyAll();
    auto ticket = notifier.subscribe();
    EXPECT_FALSE(ticket.notified());
    EXPECT_FALSE(ticket.waitUntil(std::chrono::steady_clock::now()));
}

// Both tickets exist before notifyAll, so one notification wakes both threads; the empty stop
// token passed to wait can never be stopped.
TEST(Notifier, WakesEveryWaiter)
{
    Notifier notifier;
    auto first = notifier.subscribe();
    auto second = notifier.subscribe();
    std::thread a([&] { EXPECT_TRUE(first.wait({})); });
    std::thread b([&] { EXPECT_TRUE(second.wait({})); });
    notifier.notifyAll();
    a.join();
    b.join();
}

// heard counts only notifications while a listener lives: 0 after the earlier one, 2 after one
// local and one from another thread, 3 after the move, and still 3 once the scope ends.
TEST(Notifier, ListenersHearNotificationsOnlyWhileTheyLive)
{
    Notifier notifier;
    std::atomic<int> heard{0};
    notifier.notifyAll();
    {
        auto listener = notifier.listen([&] { ++heard; });
        EXPECT_EQ(heard, 0); // nothing kept from before
        notifier.notifyAll();
        std::thread([&] { notifier.notifyAll(); }).join();
        EXPECT_EQ(heard, 2);
        // Moving the listener keeps it registered, so the next notification is still heard.
        auto moved = std::move(listener);
        notifier.notifyAll();
        EXPECT_EQ(heard, 3);
    }
    notifier.notifyAll();
    EXPECT_EQ(heard, 3);
}

// Two wakes are undone by one clear, so wakes do not pile up; poll with a zero timeout only looks.
TEST(WakeFd, BecomesReadableAndStaysSoUntilCleared)
{
    auto wake = WakeFd::create();
    ASSERT_TRUE(wake);
    struct pollfd watch {wake->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    wake->wake();
    wake->wake();
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
    wake->clear();
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    wake->clear(); // already clear: nothing to read, and no wait
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    wake->wake();
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
}

// Nothing is ever notified: only request_stop can end this wait, and the wait then returns false.
TEST(Notifier, StopTokenEndsTheWait)
{
    Notifier notifier;
    std::stop_source stop;
    auto ticket = notifier.subscribe();
    std::thread waiter([&] { EXPECT_FALSE(ticket.wait(stop.get_token())); });
    stop.request_stop();
    waiter.join();
}

// The maximum deadline means only the sent value ends this wait.
TEST(OneShot, DeliversTheValue)
{
    auto [sender, receiver] = OneShot<int>::make();
    std::thread t([s = std::move(sender)]() mutable { EXPECT_TRUE(s.send(7)); });
    std::optional<int> value;
    EXPECT_EQ(receiver.waitUntil(std::chrono::steady_clock::time_point::max(), value),
        OneShot<int>::Receiver::Outcome::Value);
    EXPECT_EQ(value, 7);
    t.join();
}

TEST(OneShot, DroppedSenderClosesAndDroppedReceiverRefuses)
{
    auto [sender, receiver] = OneShot<int>::make();
    {
        auto gone = std::move(sender);
    }
    std::optional<int> value;
    // Dropping the sender makes the wait return Closed rather than run on to the 10 s deadline.
    EXPECT_EQ(receiver.waitUntil(std::chrono::steady_clock::now() + 10s, value),
        OneShot<int>::Receiver::Outcome::Closed);

    auto [sender2, receiver2] = OneShot<int>::make();
    {
        auto gone = std::move(receiver2);
    }
    // With the receiver gone, send returns false.
    EXPECT_FALSE(sender2.send(1));
}

// Nobody sends, so the 1 ms deadline gives TimedOut.
TEST(OneShot, TimesOut)
{
    auto [sender, receiver] = OneShot<int>::make();
    std::optional<int> value;
    EXPECT_EQ(receiver.waitUntil(std::chrono::steady_clock::now() + 1ms, value),
        OneShot<int>::Receiver::Outcome::TimedOut);
}

// A deadline on a clock that a test moves: the wait ends when the clock
// passes it, and a value sent before then is taken.
TEST(OneShot, WaitsOnATestClockUntilItPassesTheDeadline)
{
    using Outcome = OneShot<int>::Receiver::Outcome;
    ManualClock clock;
    auto [sender, receiver] = OneShot<int>::make();
    std::optional<int> value;
    Outcome outcome = Outcome::Value;
    const auto deadline = clock.now() + 1s;
    std::thread waiter([&] { outcome = receiver.waitUntil(clock, deadline, value); });
    // Advancing the manual clock to the deadline ends the wait; if the waiter starts only after
    // the advance, the deadline has already passed and the outcome is the same.
    clock.advance(1s);
    waiter.join();
    EXPECT_EQ(outcome, Outcome::TimedOut);

    std::thread sending([s = std::move(sender)]() mutable { EXPECT_TRUE(s.send(7)); });
    // A receiver that has timed out can still take a value sent later.
    EXPECT_EQ(receiver.waitUntil(clock, clock.now() + 1s, value), Outcome::Value);
    EXPECT_EQ(value, 7);
    sending.join();
}

TEST(SerialQueue, RunsInOrderWithoutHoldingUpThePoster)
{
    using Signal = OneShot<bool>;
    auto release = Signal::make();
    auto finished = Signal::make();
    auto held = std::make_shared<Signal::Receiver>(std::move(release.second));
    auto last = std::make_shared<Signal::Sender>(std::move(finished.first));
    std::mutex mutex;
    std::vector<int> ran;
    {
        SerialQueue queue;
        // The first item waits; posting behind it must not.
        ASSERT_TRUE(queue.post([held] {
            std::optional<bool> value;
            held->waitUntil(std::chrono::steady_clock::now() + 20s, value);
        }));
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(queue.post([&mutex, &ran, i] {
                std::lock_guard lock(mutex);
                ran.push_back(i);
            }));
        }
        ASSERT_TRUE(queue.post([last] { last->send(true); }));
        {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(ran.empty());
        }
        release.first.send(true);
        // The queue itself may go away: what was handed over still runs.
    }
    // The last item sends only after all 500 have run, so this wait covers the whole queue.
    std::optional<bool> value;
    ASSERT_EQ(finished.second.waitUntil(std::chrono::steady_clock::now() + 20s, value), Signal::Receiver::Outcome::Value);
    std::lock_guard lock(mutex);
    ASSERT_EQ(ran.size(), 500u);
    for (std::size_t i = 0; i < ran.size(); ++i)
        EXPECT_EQ(ran[i], static_cast<int>(i));
}

TEST(SerialQueue, ItsEndWaitsForTheWorkHandedOverAndJoinsItsThread)
{
    // The work holds what lives only as long as the queue's scope: a worker
    // left running after the queue's end would touch it afterwards.
    std::vector<int> ran;
    {
        SerialQueue queue;
        // Item 0 sleeps 20 ms, so the scope very likely ends while most items are still pending.
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(queue.post([&ran, i] {
                if (i == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ran.push_back(i);
            }));
        }
    }
    // Every item ran, in posting order, before the queue's scope ended.
    ASSERT_EQ(ran.size(), 100u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
}

TEST(SerialQueue, StartsAgainAfterRunningDry)
{
    SerialQueue queue;
    // Each round waits for its single item before posting the next, so the queue is empty between
    // posts; 50 rounds check that it takes up work again each time.
    for (int round = 0; round < 50; ++round) {
        auto channel = OneShot<int>::make();
        auto sender = std::make_shared<OneShot<int>::Sender>(std::move(channel.first));
        ASSERT_TRUE(queue.post([sender, round] { sender->send(round); }));
        std::optional<int> value;
        ASSERT_EQ(channel.second.waitUntil(std::chrono::steady_clock::now() + 20s, value),
            OneShot<int>::Receiver::Outcome::Value);
        EXPECT_EQ(value, round);
    }
}

// A task that ends on the input it hears drops its token, and perhaps a
// later subscriber's, in the middle of a call.
TEST(Subscribers, ACallbackDroppingTokensStopsThoseNotYetCalledAndLateTokensDoNothing)
{
    std::vector<std::string> heard;
    std::shared_ptr<void> third;
    // The list lives in a unique_ptr so it can be destroyed before the tokens.
    auto list = std::make_unique<Subscribers<int>>();
    std::shared_ptr<void> first = list->subscribe([&](int n) {
        heard.push_back("first " + std::to_string(n));
        first.reset();
        third.reset();
    });
    auto second = list->subscribe([&](int n) { heard.push_back("second " + std::to_string(n)); });
    third = list->subscribe([&](int n) { heard.push_back("third " + std::to_string(n)); });
    // A holder tells a token from none by testing it.
    EXPECT_TRUE(first && second && third);

    // During call(1), first drops its own token and third's: second is still called, third is not;
    // call(2) reaches only second.
    list->call(1);
    list->call(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "second 1", "second 2"}));

    list.reset();
    second.reset(); // after the list: nothing to erase, no fault
}

} // namespace
} // namespace mirel
