/*
 * Tests the retry rule of displayReachable with scripted opens and pauses, then the real check and
 * KeptDisplay against Xvfb servers. DISPLAY is set through a scoped guard that restores the
 * earlier value. The tests that need Xvfb are skipped when it cannot start.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "native/screencapture/DisplayCheck.h"
#include "tests/support/xvfb.h"

namespace mirel::screencapture {
namespace {

// One connection turned away under load is not a refusal; two in a row are.
TEST(DisplayCheck, AFailedOpenIsTriedOnceMoreAfterAPause)
{
    struct Case {
        std::vector<bool> opens; // what each try gives
        bool reachable;
        int tries;
        int pauses;
    };
    const Case cases[] = {
        {{true}, true, 1, 0},
        {{false, true}, true, 2, 1},
        {{false, false}, false, 2, 1},
    };
    for (const Case& c : cases) {
        int tries = 0;
        int pauses = 0;
        std::vector<std::string> order;
        bool reachable = displayReachable(
            [&] {
                order.push_back("open");
                // at() throws when the code tries more opens than the case scripted, so an extra
                // try fails the test.
                return c.opens.at(static_cast<std::size_t>(tries++));
            },
            [&] {
                order.push_back("pause");
                ++pauses;
            });
        EXPECT_EQ(reachable, c.reachable) << c.opens.size();
        EXPECT_EQ(tries, c.tries) << c.opens.size();
        EXPECT_EQ(pauses, c.pauses) << c.opens.size();
        if (c.pauses > 0) {
            // The pause must fall between the two opens, not before the first one.
            EXPECT_EQ(order, (std::vector<std::string>{"open", "pause", "open"}));
        }
    }
}

// Sets or unsets DISPLAY for the whole process while it lives, and restores the earlier value, or
// its absence, when destroyed.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY"))
            previous_ = old;
        if (value)
            ::setenv("DISPLAY", value, 1);
        else
            ::unsetenv("DISPLAY");
    }
    ~ScopedDisplay()
    {
        if (previous_)
            ::setenv("DISPLAY", previous_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> previous_;
};

TEST(DisplayCheck, RealDisplays)
{
    {
        ScopedDisplay none(nullptr);
        // With DISPLAY unset, the check answers false without trying to connect.
        EXPECT_FALSE(displayReachable());
    }
    auto server = mirel::testing::XvfbServer::start({{640, 480}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    {
        ScopedDisplay open(server->display().c_str());
        EXPECT_TRUE(displayReachable());
    }
    {
        // A display number far above any server on this machine.
        ScopedDisplay missing(":64999");
        EXPECT_FALSE(displayReachable());
    }
}

// Twenty questions cost one connection; a server that ended is told at the
// next question (after the retry), and a server there again gets one new
// connection.
TEST(DisplayCheck, OneKeptConnectionAnswersUntilTheServerEnds)
{
    auto server = mirel::testing::XvfbServer::start({{640, 480}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    // A no-op pause keeps the retries from waiting in this test.
    KeptDisplay kept([] {});
    {
        ScopedDisplay display(server->display().c_str());
        for (int question = 0; question < 20; ++question)
            EXPECT_TRUE(kept.reachable()) << question;
        EXPECT_EQ(kept.opens(), 1);

        // Ending the server breaks the kept connection: it is dropped, then the open and its retry
        // both fail, so the count goes from 1 to 3.
        server.reset();
        EXPECT_FALSE(kept.reachable());
        EXPECT_EQ(kept.opens(), 3);
    }
    auto again = mirel::testing::XvfbServer::start({{640, 480}});
    ASSERT_TRUE(again);
    ScopedDisplay display(again->display().c_str());
    EXPECT_TRUE(kept.reachable());
    EXPECT_TRUE(kept.reachable());
    // After the server is back, the first question opens one new connection and the second reuses
    // it, giving 4 in all.
    EXPECT_EQ(kept.opens(), 4);
}

} // namespace
} // namespace mirel::screencapture
