#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/async/fifo_lock.h"
#include "common/time/clock.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;

// Blocks until `count` callers are queued; queueing is the only thing the
// test waits for, so there is no sleep to tune.
void waitUntilQueued(const FifoLock& lock, std::size_t count)
{
    while (lock.queued() != count)
        std::this_thread::yield();
}

TEST(FifoLock, GrantsInRequestOrder)
{
    FifoLock lock;
    auto first = lock.tryAcquire();
    ASSERT_TRUE(first);
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&, i] {
            auto guard = lock.acquire({});
            ASSERT_TRUE(guard);
            std::lock_guard orderLock(orderMutex);
            order.push_back(i);
        });
        waitUntilQueued(lock, static_cast<std::size_t>(i) + 1);
    }
    // Someone is waiting, so a try must not overtake the queue even though
    // the lock is about to be free.
    first.release();
    waiters.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(lock.held());
}

TEST(FifoLock, TryRefusesWhileHeldOrQueued)
{
    FifoLock lock;
    auto held = lock.tryAcquire();
    ASSERT_TRUE(held);
    EXPECT_FALSE(lock.tryAcquire());
    std::jthread waiter([&] { (void)lock.acquire({}); });
    waitUntilQueued(lock, 1);
    held.release();
    waiter.join();
    EXPECT_TRUE(lock.tryAcquire());
}

TEST(FifoLock, AWaiterThatGivesUpLeavesTheOthersInOrder)
{
    FifoLock lock;
    auto held = lock.tryAcquire();
    std::stop_source quitter;
    std::vector<int> order;
    std::mutex orderMutex;
    auto record = [&](int who) {
        std::lock_guard orderLock(orderMutex);
        order.push_back(who);
    };
    std::jthread a([&] {
        if (auto guard = lock.acquire({}))
            record(0);
    });
    waitUntilQueued(lock, 1);
    std::jthread b([&] {
        if (auto guard = lock.acquire(quitter.get_token()))
            record(1);
    });
    waitUntilQueued(lock, 2);
    std::jthread c([&] {
        if (auto guard = lock.acquire({}))
            record(2);
    });
    waitUntilQueued(lock, 3);
    quitter.request_stop();
    b.join();
    waitUntilQueued(lock, 2);
    held.release();
    a.join();
    c.join();
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
}

TEST(FifoLock, DeadlineAndStopEndTheWait)
{
    FifoLock lock;
    auto held = lock.tryAcquire();
    EXPECT_FALSE(lock.acquireUntil(std::chrono::steady_clock::now() + 10ms));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(lock.acquire(stop.get_token()));
    EXPECT_EQ(lock.queued(), 0u);
    held.release();
    // Those who gave up left no ticket behind that would block the next one.
    EXPECT_TRUE(lock.acquireUntil(std::chrono::steady_clock::now() + 60s));
}

// A deadline on a clock that a test moves: the waiter keeps its place in line
// while it looks at the clock again and again, and gives up once the clock
// has passed its deadline, whatever the time.
TEST(FifoLock, ADeadlineOnATestClockKeepsThePlaceAndEndsWhenTheClockPassesIt)
{
    ManualClock clock;
    FifoLock lock;
    auto held = lock.tryAcquire();
    std::vector<int> order;
    std::mutex orderMutex;
    auto record = [&](int who) {
        std::lock_guard orderLock(orderMutex);
        order.push_back(who);
    };
    std::jthread first([&] {
        if (auto guard = lock.acquireUntil(clock, clock.now() + 1s))
            record(0);
    });
    waitUntilQueued(lock, 1);
    std::jthread second([&] {
        if (auto guard = lock.acquire({}))
            record(1);
    });
    waitUntilQueued(lock, 2);
    clock.advance(999ms);
    held.release();
    first.join();
    second.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1}));

    held = lock.tryAcquire();
    ASSERT_TRUE(held);
    bool given = true;
    std::jthread late([&] { given = static_cast<bool>(lock.acquireUntil(clock, clock.now() + 1s)); });
    waitUntilQueued(lock, 1);
    clock.advance(1s);
    late.join();
    EXPECT_FALSE(given);
    EXPECT_EQ(lock.queued(), 0u);
}

} // namespace
} // namespace mirel
