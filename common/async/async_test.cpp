#include <atomic>
#include <poll.h>
#include <thread>

#include <gtest/gtest.h>

#include "common/async/notifier.h"
#include "common/async/one_shot.h"
#include "common/async/wake_fd.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;

TEST(Notifier, NotificationBeforeSubscribingIsLost)
{
    Notifier notifier;
    notifier.notifyAll();
    auto ticket = notifier.subscribe();
    EXPECT_FALSE(ticket.notified());
    EXPECT_FALSE(ticket.waitUntil(std::chrono::steady_clock::now()));
}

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
        auto moved = std::move(listener);
        notifier.notifyAll();
        EXPECT_EQ(heard, 3);
    }
    notifier.notifyAll();
    EXPECT_EQ(heard, 3);
}

TEST(WakeFd, BecomesReadableAndStaysSo)
{
    auto wake = WakeFd::create();
    ASSERT_TRUE(wake);
    struct pollfd watch {wake->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    wake->wake();
    wake->wake();
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
    EXPECT_EQ(::poll(&watch, 1, 0), 1);
}

TEST(Notifier, StopTokenEndsTheWait)
{
    Notifier notifier;
    std::stop_source stop;
    auto ticket = notifier.subscribe();
    std::thread waiter([&] { EXPECT_FALSE(ticket.wait(stop.get_token())); });
    stop.request_stop();
    waiter.join();
}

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
    EXPECT_EQ(receiver.waitUntil(std::chrono::steady_clock::now() + 10s, value),
        OneShot<int>::Receiver::Outcome::Closed);

    auto [sender2, receiver2] = OneShot<int>::make();
    {
        auto gone = std::move(receiver2);
    }
    EXPECT_FALSE(sender2.send(1));
}

TEST(OneShot, TimesOut)
{
    auto [sender, receiver] = OneShot<int>::make();
    std::optional<int> value;
    EXPECT_EQ(receiver.waitUntil(std::chrono::steady_clock::now() + 1ms, value),
        OneShot<int>::Receiver::Outcome::TimedOut);
}

} // namespace
} // namespace mirel
