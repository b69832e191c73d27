/*
 * Tests Activity through the messages it sees: a table of message sequences against the resulting
 * pending set, the listed prompts and the voice flag, the tab kept for each pending prompt, the
 * order of the waiting notices across replies and takes, and the fact that only set_page_busy sets
 * page-busy.
 */
#include <vector>

#include <gtest/gtest.h>

#include "src/activity/activity.h"

namespace mirel_desktop_lib::activity {
namespace {

using nlohmann::json;

TEST(Activity, MessageSequences)
{
    struct Case {
        const char* name;
        std::vector<json> messages;
        std::set<std::string> pending;
        bool voiceBusy;
    } cases[] = {
        {"prompt then reply empties the set",
            {{{"type", "prompt"}, {"id", "a"}}, {{"type", "reply"}, {"id", "a"}}}, {}, false},
        {"a second reply changes nothing",
            {{{"type", "prompt"}, {"id", "a"}}, {{"type", "reply"}, {"id", "a"}}, {{"type", "reply"}, {"id", "a"}}},
            {}, false},
        {"an id is held once",
            {{{"type", "prompt"}, {"id", "a"}}, {{"type", "prompt"}, {"id", "a"}}, {{"type", "reply"}, {"id", "a"}}},
            {}, false},
        {"a prompt never answered stays pending",
            {{{"type", "prompt"}, {"id", "a"}}, {{"type", "prompt"}, {"id", "b"}}, {{"type", "reply"}, {"id", "b"}}},
            {"a"}, false},
        {"numeric ids are not recorded or removed",
            {{{"type", "prompt"}, {"id", 7}}, {{"type", "prompt"}, {"id", "7"}}, {{"type", "reply"}, {"id", 7}}},
            {"7"}, false},
        {"loading sets voice-busy",
            {{{"type", "voice-state"}, {"active", false}, {"loading", true}}}, {}, true},
        {"active sets voice-busy",
            {{{"type", "voice-state"}, {"active", true}}}, {}, true},
        {"a voice-state without fields clears it",
            {{{"type", "voice-state"}, {"active", false}, {"loading", true}}, {{"type", "voice-state"}}}, {}, false},
        {"non-boolean fields count as false",
            {{{"type", "voice-state"}, {"active", "true"}, {"loading", 1}}}, {}, false},
        {"other types and non-objects change nothing",
            {{{"type", "prompt"}, {"id", "p"}}, {{"type", "config"}, {"id", "p"}}, {{"type", "menu-action"}},
                json::array({"reply", "p"}), json(5), {{"id", "p"}}, {{"type", 3}, {"id", "p"}}},
            {"p"}, false},
    };
    // Each case starts from a fresh Activity. Its pending ids are checked against both the
    // snapshot's set and pending_prompts, which are kept in two separate containers.
    for (const auto& c : cases) {
        Activity activity;
        for (const auto& message : c.messages)
            activity.track(message);
        auto state = activity.snapshot();
        EXPECT_EQ(state.pendingPrompts, c.pending) << c.name;
        std::set<std::string> listed;
        for (const auto& prompt : activity.pending_prompts())
            listed.insert(prompt.id);
        EXPECT_EQ(listed, c.pending) << c.name;
        EXPECT_EQ(state.voiceBusy, c.voiceBusy) << c.name;
        EXPECT_FALSE(state.pageBusy) << c.name;
        // pageBusy is never set here, so in_progress depends only on pending prompts and the voice
        // flag.
        EXPECT_EQ(state.in_progress(), !c.pending.empty() || c.voiceBusy) << c.name;
    }
}

TEST(Activity, PendingPromptsKeepTheTabTheirReplyMustName)
{
    Activity activity;
    activity.track({{"type", "prompt"}, {"id", "a"}, {"tabId", "T1"}});
    activity.track({{"type", "prompt"}, {"id", "b"}});
    activity.track({{"type", "prompt"}, {"id", "c"}, {"tabId", "T2"}});
    activity.track({{"type", "reply"}, {"id", "c"}, {"tabId", "T2"}});
    auto pending = activity.pending_prompts();
    ASSERT_EQ(pending.size(), 2u);
    // pending_prompts walks a std::map, so the prompts come ordered by id: "a" before "b".
    EXPECT_EQ(pending[0].id, "a");
    EXPECT_EQ(pending[0].tabId, "T1");
    EXPECT_EQ(pending[1].id, "b");
    // A prompt sent without a tabId keeps a null tab.
    EXPECT_TRUE(pending[1].tabId.is_null());
}

// The page is watched from the first waiting prompt to the last one's end,
// whichever way it ends: told once each way, in order.
TEST(Activity, TellsWhenPromptsStartAndStopWaiting)
{
    Activity activity;
    std::vector<bool> told;
    activity.track({{"type", "prompt"}, {"id", "early"}});
    activity.on_prompts_waiting([&told](bool waiting) { told.push_back(waiting); });
    // Registering while one prompt already waits tells true at once.
    EXPECT_EQ(told, std::vector<bool>{true}); // one already waits
    activity.track({{"type", "reply"}, {"id", "early"}});
    activity.track({{"type", "prompt"}, {"id", "a"}});
    activity.track({{"type", "prompt"}, {"id", "b"}});
    activity.track({{"type", "reply"}, {"id", "a"}});
    activity.track({{"type", "reply"}, {"id", "unknown"}});
    ASSERT_TRUE(activity.take_pending_prompt("b"));
    activity.track({{"type", "prompt"}, {"id", "c"}});
    activity.track({{"type", "voice-state"}, {"active", true}});
    (void)activity.take_pending_prompts();
    (void)activity.take_pending_prompts();
    // Traced: true at registering, false at the "early" reply, true at prompt a; b, the reply to a
    // and the unknown reply change nothing; false when b is taken, true at c, nothing at
    // voice-state, false at the first take, nothing at the second.
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(Activity, PageBusyGatesUntilCleared)
{
    Activity activity;
    activity.set_page_busy(true);
    EXPECT_TRUE(activity.snapshot().in_progress());
    // A voice-state message leaves pageBusy untouched.
    activity.track({{"type", "voice-state"}});
    EXPECT_TRUE(activity.snapshot().pageBusy);
    activity.set_page_busy(false);
    EXPECT_FALSE(activity.snapshot().in_progress());
}

} // namespace
} // namespace mirel_desktop_lib::activity
