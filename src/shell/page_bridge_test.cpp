// The page bridge's reader belongs to the bridge: the bridge's end stops it,
// in the middle of its input or while it waits for the last answers, and
// answers that come later still reach the output.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/json/json_lines.h"
#include "src/shell/page_bridge.h"

namespace mirel_desktop_lib::shell {
namespace {

using namespace std::chrono_literals;

// Bounds only catch a hang.
constexpr auto kHang = 20s;

// Keeps every call unanswered until the test answers it.
class HoldingPort final : public ShellPort {
public:
    void invoke(InvokeRequest request) override
    {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(request.resolver));
        changed_.notify_all();
    }
    void choose_menu_item(std::string) override {}
    void request_close(std::string) override {}
    void page_input_ended() override
    {
        std::lock_guard lock(mutex_);
        inputEnded_ = true;
    }
    void page_reloaded(std::string) override {}
    void page_listens(std::string, std::string) override {}

    bool wait_for_calls(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] { return held_.size() >= count; });
    }
    std::size_t calls()
    {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    bool input_ended()
    {
        std::lock_guard lock(mutex_);
        return inputEnded_;
    }
    std::vector<Resolver> take()
    {
        std::lock_guard lock(mutex_);
        return std::move(held_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Resolver> held_;
    bool inputEnded_ = false;
};

TEST(PageBridgeReader, StopsWhenTheBridgeEnds)
{
    struct Case {
        const char* name;
        bool closeInput; // the reader is in its wait for answers, else in its read
    };
    for (Case c : {Case{"reading", false}, Case{"waiting for answers", true}}) {
        int in[2];
        int out[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        HoldingPort port;
        auto bridge = std::make_unique<StdioPageBridge>(in[0], out[1]);
        bridge->start(port);
        ASSERT_TRUE(mirel::writeAll(in[1], "{\"id\":1,\"invoke\":\"held\"}\n"));
        ASSERT_TRUE(port.wait_for_calls(1)) << c.name;
        if (c.closeInput) {
            ::close(in[1]);
            in[1] = -1;
        }
        // Ended on another thread, so that a reader that is not stopped
        // fails the test instead of hanging it.
        auto ended = std::async(std::launch::async, [&bridge] { bridge.reset(); });
        ASSERT_EQ(ended.wait_for(kHang), std::future_status::ready) << c.name;

        // Nothing reads any more, nor tells the port of an end.
        if (in[1] >= 0) {
            ASSERT_TRUE(mirel::writeAll(in[1], "{\"id\":2,\"invoke\":\"late\"}\n"));
        }
        EXPECT_EQ(port.calls(), 1u) << c.name;
        EXPECT_FALSE(port.input_ended()) << c.name;

        // The held call still answers onto the output.
        for (auto& resolver : port.take())
            resolver.resolve(true);
        ::close(out[1]);
        mirel::LineReader answers(out[0]);
        auto line = answers.next();
        EXPECT_EQ(line.text, R"({"id":1,"resolve":true})") << c.name;
        ::close(out[0]);
        ::close(in[0]);
        if (in[1] >= 0)
            ::close(in[1]);
    }
}

} // namespace
} // namespace mirel_desktop_lib::shell
