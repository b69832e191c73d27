// mirel-notch on a real X server showing replies whose one block is huge:
// a word of 1 MB without spaces, a paragraph of 30,000 links, a table of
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

// The memory the process holds (`field` of its status: VmRSS, or its
// part RssAnon, RssFile, RssShmem), in MB.
double residentMegabytes(pid_t pid, const std::string& field = "VmRSS")
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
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
        ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the panel did not take the keyboard";
    }

    // Sends a prompt and answers it with `text`.
    void answer(const std::string& text)
    {
        desk_->typeText("q");
        desk_->type(XK_Return);
        auto prompt = notch_->next("prompt");
        ASSERT_TRUE(prompt) << "no prompt";
        ASSERT_TRUE(notch_->answer(*prompt, text));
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

struct HugeReply {
    const char* name;
    std::string (*text)();
};

class EachHugeReply : public HugeReplies, public ::testing::WithParamInterface<HugeReply> {};

// Each reply shown twice, each time replaced by a short one: a second
// showing holds no more than the first, so nothing of a reply stays.
TEST_P(EachHugeReply, TheWidgetKeepsAnsweringAndGivesMemoryBack)
{
    const std::string text = GetParam().text();
    ASSERT_NO_FATAL_FAILURE(answer("A short reply."));
    double start = 0;
    std::string why;
    ASSERT_TRUE(keepsAnswering(1500ms, start, why)) << why;
    const pid_t pid = notch_->child().pid();
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE("showing " + std::to_string(showing));
        ASSERT_NO_FATAL_FAILURE(answer(text));
        double held = 0;
        ASSERT_TRUE(keepsAnswering(4s, held, why)) << why << " while it showed";
        EXPECT_LE(held - start, kHeldMegabytes) << "held " << held << " MB, " << start << " at the start";
        ASSERT_NO_FATAL_FAILURE(answer("A short reply."));
        double after = 0;
        ASSERT_TRUE(keepsAnswering(1500ms, after, why)) << why << " after it was replaced";
        after = residentMegabytes(pid);
        std::printf("%s, showing %d: %.0f MB at the start, %.0f MB most while shown, %.0f MB after it was "
                    "replaced (%.0f anonymous, %.0f of files)\n",
            GetParam().name, showing, start, held, after, residentMegabytes(pid, "RssAnon"),
            residentMegabytes(pid, "RssFile"));
        EXPECT_LE(after - start, kReturnedMegabytes) << "still " << after << " MB, " << start << " at the start";
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, EachHugeReply,
    ::testing::Values(HugeReply{"word", [] { return testing::hugeWord(1024 * 1024); }},
        HugeReply{"links", [] { return testing::paragraphOfLinks(30'000); }},
        HugeReply{"table", [] { return testing::tableOfRows(10'000); }},
        HugeReply{"mix", [] { return testing::hugeMix(); }}),
    [](const ::testing::TestParamInfo<HugeReply>& reply) { return std::string(reply.param.name); });

} // namespace
} // namespace mirel::notch
