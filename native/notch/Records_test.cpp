/*
 * Tests how desktop records are parsed: agent entries, reply media, "media" lists, and inbound
 * lines, plus how outbound messages are encoded. Each test feeds a mix of well-formed and
 * malformed input and checks what survives, what takes a default and what is refused.
 */
#include <gtest/gtest.h>

#include "native/notch/Emit.h"
#include "native/notch/Reader.h"
#include "native/notch/WidgetRecords.h"

namespace mirel::notch {
namespace {

using nlohmann::json;

TEST(WidgetRecords, AgentEntriesTakeDefaultsOrAreSkipped)
{
    json entries = json::array({
        {{"id", "a1"}, {"name", "Mirel"}, {"contextLimit", "8192"}, {"model", "m"}, {"speechModel", "local:kokoro"},
            {"dictationEnabled", true}},
        {{"id", "a2"}}, // no name
        "not an object",
        {{"id", 7}, {"name", "number id"}},
        {{"id", "a3"}, {"name", "Other"}, {"contextLimit", 4096}, {"speechLanguage", "de"}},
    });
    // Two of the five entries are kept: "a2" has no name, the string entry is not an object, and
    // id 7 is not text.
    auto agents = parseAgents(entries);
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(agents[0].id, "a1");
    // "8192" is given as a string, so the limit falls back to 0 rather than being converted.
    EXPECT_EQ(agents[0].contextLimit, 0); // text is not a number
    // With no "speechLanguage" the entry takes "auto", and the voice configuration's agentId
    // copies the entry's own id.
    EXPECT_EQ(agents[0].voiceConfiguration.speechLanguage, "auto");
    EXPECT_EQ(agents[0].voiceConfiguration.agentId, "a1");
    EXPECT_EQ(agents[0].voiceConfiguration.speechModel, "local:kokoro");
    EXPECT_TRUE(agents[0].voiceConfiguration.dictationEnabled);
    EXPECT_EQ(agents[1].id, "a3");
    EXPECT_EQ(agents[1].contextLimit, 4096);
    EXPECT_EQ(agents[1].voiceConfiguration.speechLanguage, "de");
}

TEST(WidgetRecords, ReplyMediaDropsBadEntriesAndMediaMessagesDropBadLists)
{
    json list = json::array({
        {{"id", "1"}, {"kind", "image"}, {"path", "/tmp/a.png"}},
        {{"id", "2"}, {"kind", "audio"}, {"path", "/tmp/a.wav"}},
        {{"id", "3"}, {"kind", "video"}, {"path", "relative.mp4"}},
        {{"id", "4"}, {"kind", "video"}},
    });
    // Only the first of the four entries comes through; the other three are dropped one by one,
    // not the whole list.
    auto media = parseReplyMedia(&list);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0], (GeneratedMedia{"1", "image", "/tmp/a.png"}));

    json mixed = json::array({{{"id", "1"}, {"kind", "image"}, {"path", "/a"}}, 5});
    // A single entry that is not an object empties the whole result, unlike the entry-by-entry
    // dropping above.
    EXPECT_TRUE(parseReplyMedia(&mixed).empty());
    EXPECT_TRUE(parseReplyMedia(nullptr).empty());

    // A "media" message takes any kind and path, but only whole lists.
    json loose = json::array({{{"id", "2"}, {"kind", "audio"}, {"path", "x"}}});
    // `decodeMediaList` returns an optional list; here it is present with its one entry.
    ASSERT_TRUE(decodeMediaList(loose));
    EXPECT_EQ(decodeMediaList(loose)->size(), 1u);
    EXPECT_FALSE(decodeMediaList(list)); // entry 4 has no path
}

TEST(InboundLines, OnlyJsonObjectsAreMessages)
{
    EXPECT_TRUE(decodeInboundLine(R"({"type":"open-widget"})"));
    // An array, a number, a string, bad text, an empty line, an unclosed object and an object
    // holding a byte that is not valid UTF-8 are each refused.
    for (const char* line : {"[1,2]", "5", "\"text\"", "not json", "", "{\"type\":\"x\"", "{\"a\":\"\xff\"}"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(decodeInboundLine(line));
    }
    // 200 nested arrays go past the 128-level limit.
    std::string deep = std::string(200, '[') + std::string(200, ']');
    EXPECT_FALSE(decodeInboundLine("{\"a\":" + deep + "}"));
}

TEST(Emit, MessagesThatAreNotJsonAreDropped)
{
    EXPECT_EQ(encodeMessage({{"type", "quit"}}), R"({"type":"quit"})");
    // Keys come out in sorted order, not the order in which they were given.
    EXPECT_EQ(encodeMessage({{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})");
    // Text that is not valid UTF-8 and a non-finite number each give no encoding at all.
    EXPECT_FALSE(encodeMessage({{"text", "\xff"}}));
    EXPECT_FALSE(encodeMessage({{"n", std::numeric_limits<double>::infinity()}}));
}

} // namespace
} // namespace mirel::notch
