/*
 * Tests of the reader thread fed through a pipe. `relay` starts `read_notch_output` on the read
 * end with no pulse, widget 0 and no stop descriptor. It writes each chunk as a single write,
 * closes the write end and joins the thread, then returns the page's recorded events, each
 * expected to be `notch-event`. The tests cover line splitting across writes, ending at invalid
 * UTF-8 or quit, the types consumed by handlers, a permission answer that never waits for the
 * channel's lock, and `screen-tool-ready` matching.
 */
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/json/json_lines.h"
#include "src/activity/activity.h"
#include "src/model_service/runtime.h"
#include "src/notch/notch.h"
#include "src/notch/reader.h"
#include "src/program/testing/test_app.h"
#include "src/screen_tool/capture_ready.h"

namespace mirel_desktop_lib::notch {
namespace {

using nlohmann::json;

// Feeds `writes` (each one write) to a reader thread, ends the input and
// waits for the thread: every relay has happened when this returns.
std::vector<json> relay(testing::TestApp& t, const std::vector<std::string>& writes)
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Widget 0 means no prompt is kept for a later widget, and with -1 only end of input ends the
    // thread. The reader closes `fds[0]` itself.
    std::thread reader(read_notch_output, std::weak_ptr<shell::App>(t.app), std::weak_ptr<Notch>(t.states.notch),
        fds[0], nullptr, 0, -1);
    for (const auto& bytes : writes)
        (void)mirel::writeAll(fds[1], bytes);
    ::close(fds[1]);
    reader.join();
    std::vector<json> payloads;
    for (const auto& event : t.page->events()) {
        EXPECT_EQ(event.name, "notch-event");
        payloads.push_back(event.payload);
    }
    return payloads;
}

TEST(NotchReader, SplitsLinesAsTheChannelAsks)
{
    testing::TestApp t;
    // The prefix is 22 bytes, the x's 19975 and the closing quote and brace 2, which makes 19999.
    // The newline brings it to 20000, so one line spans three writes and exceeds the 8192-byte
    // read chunk.
    std::string big = R"({"type":"big","text":")" + std::string(20000 - 25, 'x') + "\"}";
    ASSERT_EQ(big.size(), 20000u - 1);
    big += "\n";
    // Seven payloads are expected because the bare "\n" (an empty line) and "not json" are both
    // skipped, while the final line without a newline is still relayed at end of input.
    auto payloads = relay(t,
        {"{\"type\":\"crlf\"}\r\n", big.substr(0, 7000), big.substr(7000, 7000), big.substr(14000), "\n",
            "not json\n", "[1,\"two\"]\n3\n", "{\"type\":\"a\"}\n{\"type\":\"b\"}\n{\"type\":\"last\"}"});
    ASSERT_EQ(payloads.size(), 7u);
    EXPECT_EQ(payloads[0], json({{"type", "crlf"}}));
    EXPECT_EQ(payloads[1]["text"].get<std::string>().size(), 20000u - 25);
    EXPECT_EQ(payloads[2], json::array({1, "two"}));
    EXPECT_EQ(payloads[3], json(3));
    EXPECT_EQ(payloads[4]["type"], "a");
    EXPECT_EQ(payloads[5]["type"], "b");
    EXPECT_EQ(payloads[6]["type"], "last");
}

TEST(NotchReader, InvalidUtf8EndsTheReader)
{
    testing::TestApp t;
    // The `\xfe` line decodes as Stop, so the reader breaks and "after" is never relayed even
    // though it was written.
    auto payloads = relay(t, {"{\"type\":\"before\"}\n", "{\"type\":\"\xfe\"}\n", "{\"type\":\"after\"}\n"});
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["type"], "before");
}

TEST(NotchReader, QuitEndsTheAppAndIsNotRelayed)
{
    testing::TestApp t;
    // The quit handler calls `exit(0)` and returns false, which breaks the loop before "after".
    auto payloads = relay(t, {"{\"type\":\"x\"}\n{\"type\":\"quit\"}\n{\"type\":\"after\"}\n"});
    EXPECT_EQ(t.exitCode, 0);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["type"], "x");
}

TEST(NotchReader, HandledTypesAreNotRelayed)
{
    testing::TestApp t;
    std::stop_source token;
    // The `voice-cancel` whose id matches "voice-1" must stop this token. The one with numeric id
    // 7 does not count.
    t.states.runtime->set_running_request(Runtime::RunningRequest{"voice-1", token});
    auto payloads = relay(t,
        {
            R"({"type":"agent-review-decision","id":"r","approve":"true"})" "\n",
            R"({"type":"agent-review-decision","id":"r","approve":false})" "\n",
            R"({"type":"screen-tool-ready","id":"none"})" "\n",
            R"({"type":"screen-capture","display":1})" "\n",
            R"({"type":"voice-cancel","id":7})" "\n",
            R"({"type":"voice-api","id":"v"})" "\n",
            R"({"type":"voice-cancel","id":"voice-1"})" "\n",
            R"({"type":"keyboard-hold","held":true})" "\n",
            R"({"type":"keyboard-hold","held":false})" "\n",
            R"({"type":"prompt","id":"p1"})" "\n",
        });
    // Every other line is consumed before relay whatever its fields, and the relayed prompt is
    // also tracked as pending by activity.
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0], json({{"id", "p1"}, {"type", "prompt"}}));
    EXPECT_TRUE(token.stop_requested());
    EXPECT_EQ(t.states.activity->snapshot().pendingPrompts, std::set<std::string>{"p1"});
}

// The widget's permission request is answered on the channel's sending
// sequence: the reader goes on reading while a send holds the channel's
// lock, as one does across a write that waits for the widget to read (and
// the widget may be waiting for its own lines to be taken).
TEST(NotchReader, APermissionRequestIsAnsweredWithoutHoldingUpTheReader)
{
    testing::TestApp t;
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::thread reader(read_notch_output, std::weak_ptr<shell::App>(t.app), std::weak_ptr<Notch>(t.states.notch),
        fds[0], nullptr, 0, -1);
    std::size_t seen = 0;
    {
        // While this block holds the channel's lock, the permission answer goes to the sending
        // sequence, so the reader can reach "after".
        auto held = t.states.notch->hold();
        (void)mirel::writeAll(fds[1], "{\"type\":\"screen-permission-status\"}\n{\"type\":\"after\"}\n");
        EXPECT_TRUE(t.page->wait_for(
            [](const testing::RecordingPage::Event& e) { return e.payload.value("type", "") == "after"; }, seen))
            << "the reader waited for the channel's lock";
    }
    ::close(fds[1]);
    reader.join();
}

TEST(NotchReader, ScreenToolReadyCompletesTheMatchingCapture)
{
    struct Case {
        const char* line;
        // Per these cases, a display that is not a non-negative integer completes the capture with
        // 1, and an unmatched id leaves it pending.
        std::optional<std::uint64_t> display; // none: still pending
    } cases[] = {
        {R"({"type":"screen-tool-ready","id":"c1","display":2})", 2},
        {R"({"type":"screen-tool-ready","id":"c1","display":"2"})", 1},
        {R"({"type":"screen-tool-ready","id":"c1"})", 1},
        {R"({"type":"screen-tool-ready","id":"c1","display":-2})", 1},
        {R"({"type":"screen-tool-ready","id":"c1","display":2.0})", 1},
        {R"({"type":"screen-tool-ready","id":"other","display":2})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh app, so no capture carries over.
        testing::TestApp t;
        auto [sender, receiver] = mirel::OneShot<std::uint64_t>::make();
        auto& ready = *t.states.capture_ready;
        ASSERT_TRUE(ready.begin({"c1", std::move(sender)}));
        auto payloads = relay(t, {std::string(c.line) + "\n"});
        EXPECT_TRUE(payloads.empty()) << c.line;
        EXPECT_EQ(ready.is_pending(), !c.display.has_value()) << c.line;
        if (c.display) {
            std::optional<std::uint64_t> display;
            // Waiting until now does not block: `relay` joined the reader, so the value is already
            // there.
            EXPECT_EQ(receiver.waitUntil(std::chrono::steady_clock::now(), display),
                mirel::OneShot<std::uint64_t>::Receiver::Outcome::Value);
            EXPECT_EQ(display, c.display) << c.line;
        }
    }
}

} // namespace
} // namespace mirel_desktop_lib::notch
