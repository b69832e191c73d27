// A prompt of the widget that arrives while no page listens (the page
// ended and is not loaded again yet): kept for the page's return, one at a
// time and for a minute at most, and answered once, whichever way.

#include <gtest/gtest.h>

#include "src/notch/reader.h"
#include "src/notch/testing/notch_channel.h"

namespace mirel_desktop_lib::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Event = testing::RecordingPage::Event;
using testing::NotchChannel;

const std::string kInterrupted = "The reply was interrupted. Send the prompt again.";

json prompt(const std::string& id, const std::string& tabId)
{
    return {{"type", "prompt"}, {"id", id}, {"tabId", tabId}, {"text", id + "?"}, {"agentId", "a"}};
}

json interrupted(const std::string& id, const std::string& tabId)
{
    return {{"type", "reply"}, {"id", id}, {"tabId", tabId}, {"failed", true}, {"media", json::array()},
        {"text", kInterrupted}};
}

class PageAway : public NotchChannel {
protected:
    void SetUp() override
    {
        NotchChannel::SetUp();
        clock_ = &use_manual_clock();
    }
    // The widget's message, as its reader hands it on.
    void from_the_widget(const json& message) { EXPECT_TRUE(handle_notch_message(t_->app, notch(), message)); }
    // How often the page was handed the prompt `id`, heard or not.
    std::size_t handed(const std::string& id) const
    {
        std::size_t count = 0;
        for (const auto& event : t_->page->events())
            count += event.name == "notch-event" && event.payload.value("type", "") == "prompt"
                && event.payload.value("id", "") == id;
        return count;
    }
    std::vector<std::string> pending() const
    {
        std::vector<std::string> ids;
        for (const auto& prompt : t_->states.activity->pending_prompts())
            ids.push_back(prompt.id);
        return ids;
    }
    // Whether anything reaches a widget (which the first send starts)
    // within a moment; for what must not happen.
    bool widget_told_anything() { return starts_within(300ms); }

    mirel::ManualClock* clock_ = nullptr;
};

// Asked while the page is away: no reply, the prompt waits (pending, so no
// update restarts meanwhile); the page back gets it once, and a second
// return finds nothing. A second prompt while one waits is answered at once;
// a reload reported meanwhile answers what the page had heard, not what
// waits for it.
TEST_F(PageAway, APromptWaitsForThePageAndReachesItOnceItListensAgain)
{
    t_->page->listening = true;
    from_the_widget(prompt("P0", "T0"));
    t_->page->listening = false;
    from_the_widget(prompt("P1", "T1"));
    EXPECT_EQ(pending(), (std::vector<std::string>{"P0", "P1"}));
    // The page that heard P0 is gone: its reload answers P0 alone.
    fail_pending_prompts(t_->app, notch());
    pid_t widget = next_start();
    EXPECT_EQ(json::parse(next_read_by(widget)), interrupted("P0", "T0"));
    EXPECT_EQ(pending(), (std::vector<std::string>{"P1"}));

    // One waits at a time: another is answered at once.
    from_the_widget(prompt("P2", "T2"));
    EXPECT_EQ(json::parse(next_read_by(widget)), interrupted("P2", "T2"));
    EXPECT_EQ(pending(), (std::vector<std::string>{"P1"}));

    // Within the minute, a return of a page that does not hear it yet,
    // then one that does.
    clock_->advance(59s);
    const std::size_t tried = handed("P1");
    hand_kept_prompt_to_the_page(t_->app, notch());
    EXPECT_EQ(handed("P1"), tried + 1);
    t_->page->listening = true;
    hand_kept_prompt_to_the_page(t_->app, notch());
    EXPECT_EQ(handed("P1"), tried + 2);
    hand_kept_prompt_to_the_page(t_->app, notch());
    EXPECT_EQ(handed("P1"), tried + 2) << "the page heard the prompt twice";
    EXPECT_EQ(pending(), (std::vector<std::string>{"P1"})) << "the page answers it now";

    // Its minute over, nothing more comes of it.
    clock_->advance(2min);
    EXPECT_FALSE(t_->page->wait_for(
        [](const Event& e) { return e.payload.value("type", "") == "fake-read"; }, readsSeen_, 300ms));
}

// A page that does not come back within the minute: the prompt then gets the
// interrupted reply, once, and a page that comes back later never hears it.
TEST_F(PageAway, APromptThePageDoesNotTakeWithinAMinuteIsAnsweredAsInterrupted)
{
    t_->page->listening = false;
    from_the_widget(prompt("P1", "T1"));
    clock_->advance(59s);
    EXPECT_FALSE(widget_told_anything()) << "answered before its minute was over";
    clock_->advance(1s);
    pid_t widget = next_start();
    EXPECT_EQ(json::parse(next_read_by(widget)), interrupted("P1", "T1"));
    EXPECT_TRUE(pending().empty());
    const std::size_t tried = handed("P1");
    t_->page->listening = true;
    hand_kept_prompt_to_the_page(t_->app, notch());
    EXPECT_EQ(handed("P1"), tried) << "the page heard a prompt already answered";
}

// The widget closes the prompt's tab while the prompt waits: dropped with
// the tab, as the page drops a turn of a closed tab. No reply, nothing
// pending, nothing for the page.
TEST_F(PageAway, AClosedTabTakesItsWaitingPromptWithIt)
{
    t_->page->listening = false;
    from_the_widget(prompt("P1", "T1"));
    from_the_widget({{"type", "close-tab"}, {"tabId", "T2"}});
    EXPECT_EQ(pending(), (std::vector<std::string>{"P1"})) << "another tab's close dropped it";
    from_the_widget({{"type", "close-tab"}, {"tabId", "T1"}});
    EXPECT_TRUE(pending().empty());
    const std::size_t tried = handed("P1");
    t_->page->listening = true;
    hand_kept_prompt_to_the_page(t_->app, notch());
    EXPECT_EQ(handed("P1"), tried);
    clock_->advance(2min);
    EXPECT_FALSE(widget_told_anything());
}

} // namespace
} // namespace mirel_desktop_lib::notch
