// mirel-notch on a real X server showing replies whose one block is huge:
// a word without spaces, a paragraph of thousands of links, a table of
// 10,000 rows and a megabyte mixing them. While each shows, the desktop
// keeps asking for the voice state, as it does; the widget must keep
// answering, hold at most 100 MB more than it did with a short reply, and
// give the memory back (within 20 MB) once a short reply replaces it. The
// bound on an answer is generous: how fast it answers is the benchmark's.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "native/notch/testing/HugeReplies.h"
#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using nlohmann::json;

constexpr auto kAnswerBound = 3s;
constexpr double kHeldMegabytes = 100;
constexpr double kReturnedMegabytes = 20;

double residentMegabytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

class HugeReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = mirel::testing::XvfbServer::start({{1280, 800}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_ = std::make_unique<X11Desk>(server_->display());
        ASSERT_TRUE(desk_->ok());
        notch_.emplace(server_->display());
        ASSERT_TRUE(notch_->readyWithOneAgent()) << notch_->child().startError();
        desk_->doubleTapRightSuper();
        ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); })) << "the panel did not take the keyboard";
        std::this_thread::sleep_for(200ms);
    }

    // Sends a prompt and answers it with `text`.
    void answer(const std::string& text)
    {
        desk_->typeText("q");
        desk_->type(XK_Return);
        auto prompt = notch_->next("prompt");
        ASSERT_TRUE(prompt) << "no prompt";
        ASSERT_TRUE(notch_->child().writeJson(
            {{"type", "reply"}, {"id", (*prompt)["id"]}, {"tabId", (*prompt)["tabId"]}, {"text", text}}));
    }

    // Asks for the voice state every 0.1 s for `span`; false when an answer
    // took longer than the bound. `rss` gets the most memory seen.
    bool keepsAnswering(std::chrono::milliseconds span, double& rss, std::string& why)
    {
        auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            auto asked = std::chrono::steady_clock::now();
            if (!notch_->child().writeJson({{"type", "voice"}})) {
                why = "the pipe closed";
                return false;
            }
            if (!notch_->child().readJsonOfType("voice-state", kAnswerBound)) {
                why = "no answer within the bound";
                return false;
            }
            rss = std::max(rss, residentMegabytes(notch_->child().pid()));
            std::this_thread::sleep_until(asked + 100ms);
        }
        return true;
    }

    std::unique_ptr<mirel::testing::XvfbServer> server_;
    std::unique_ptr<X11Desk> desk_;
    std::optional<testing::NotchOnX11> notch_;
};

TEST_F(HugeReplies, TheWidgetKeepsAnsweringAndGivesMemoryBack)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a word of 1 MB", testing::hugeWord(1024 * 1024)},
        {"30,000 links in one paragraph", testing::paragraphOfLinks(30'000)},
        {"a table of 10,000 rows", testing::tableOfRows(10'000)},
        {"a megabyte of all of them", testing::hugeMix()},
    };
    ASSERT_NO_FATAL_FAILURE(answer("A short reply."));
    double start = 0;
    std::string why;
    ASSERT_TRUE(keepsAnswering(1500ms, start, why)) << why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(answer(c.text));
        double held = 0;
        ASSERT_TRUE(keepsAnswering(4s, held, why)) << why << " while it showed";
        EXPECT_LE(held - start, kHeldMegabytes) << "held " << held << " MB, " << start << " at the start";
        ASSERT_NO_FATAL_FAILURE(answer("A short reply."));
        double after = 0;
        ASSERT_TRUE(keepsAnswering(1500ms, after, why)) << why << " after it was replaced";
        after = residentMegabytes(notch_->child().pid());
        std::printf("%s: %.0f MB at the start, %.0f MB most while shown, %.0f MB after it was replaced\n", c.name,
            start, held, after);
        EXPECT_LE(after - start, kReturnedMegabytes) << "still " << after << " MB, " << start << " at the start";
    }
}

} // namespace
} // namespace mirel::notch
