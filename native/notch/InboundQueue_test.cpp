/*
 * Tests how the queue folds progress lines and when it reports that a drain must be asked for, by
 * pushing messages and then taking them all back in order.
 */
#include "native/notch/InboundQueue.h"

#include <gtest/gtest.h>

namespace mirel::notch {
namespace {

using nlohmann::json;

json progress(const std::string& id, const std::string& tabId, const std::string& text)
{
    return {{"type", "progress"}, {"id", id}, {"tabId", tabId}, {"text", text}};
}

// Takes until the queue reports none and keeps only each message's JSON.
std::vector<json> drain(InboundQueue& queue)
{
    std::vector<json> out;
    while (auto next = queue.take())
        out.push_back(next->message);
    return out;
}

TEST(InboundQueue, ARunOfProgressForOnePromptKeepsItsLastAndTheOrder)
{
    InboundQueue queue;
    json reply = {{"type", "reply"}, {"id", "p1"}, {"tabId", "t1"}, {"text", "done"}};
    EXPECT_TRUE(queue.push({progress("p1", "t1", "a"), {}}));
    EXPECT_FALSE(queue.push({progress("p1", "t1", "b"), {}}));
    EXPECT_FALSE(queue.push({reply, {}}));
    EXPECT_FALSE(queue.push({progress("p1", "t1", "late"), {}}));
    EXPECT_FALSE(queue.push({progress("p1", "t2", "other tab"), {}}));
    EXPECT_FALSE(queue.push({progress("p2", "t2", "other prompt"), {}}));
    EXPECT_FALSE(queue.push({progress("p1", "t1", "again"), {}}));
    // Traced: "b" replaces "a". The reply then sits at the back, so "late" is queued on its own.
    // "other tab" differs by tabId and "other prompt" by id. "again" follows a different prompt
    // and is kept.
    EXPECT_EQ(drain(queue), (std::vector<json>{progress("p1", "t1", "b"), reply, progress("p1", "t1", "late"),
                                progress("p1", "t2", "other tab"), progress("p2", "t2", "other prompt"),
                                progress("p1", "t1", "again")}));
    // Empty again: the next message asks for a drain.
    EXPECT_TRUE(queue.push({reply, {}}));
}

TEST(InboundQueue, AFloodOfProgressHoldsOneMessage)
{
    InboundQueue queue;
    for (int i = 0; i < 100'000; ++i)
        queue.push({progress("p", "t", std::to_string(i)), {}});
    // Each push replaces the one before it, so only the text of the last count remains.
    EXPECT_EQ(drain(queue), std::vector<json>{progress("p", "t", "99999")});
}

} // namespace
} // namespace mirel::notch
