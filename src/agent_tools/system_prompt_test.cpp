/*
 * Tests compare the built system text with golden files read from the test data directory. They
 * check the byte length of each fixed text and which service texts appear for which tools. A fixed
 * time point is passed as now, so the written time is the same on every run. The notes tests pin
 * how capture_failed_note, append_to_content and add_no_image_note change their message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "common/json/json_lines.h"
#include "src/agent_tools/system_prompt.h"
#include "src/agent_tools/system_prompt_texts.h"
#include "src/agent_tools/tool_pack.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

using namespace std::chrono;
using nlohmann::json;

std::string golden(const std::string& name)
{
    // Binary mode keeps line endings byte for byte. A missing file fails the test and yields the
    // empty text.
    std::ifstream in(std::string(MIREL_AGENT_TOOLS_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2026-11-05T09:00:00Z
const system_clock::time_point kNineOClock = system_clock::time_point(seconds(1'793'869'200));

// A function tool where only the name matters, since system_text looks only at names.
json named(const std::string& name)
{
    return function_tool(name, "d", json::object(), {});
}

TEST(SystemPromptTexts, HaveTheirByteLengths)
{
    // Any edit to a fixed text changes its length and fails here. The golden files then have to be
    // updated alongside it.
    EXPECT_EQ(kIdentityText.size(), 491u);
    EXPECT_EQ(kToolGuidanceText.size(), 1753u);
    EXPECT_EQ(kGmailWorkflowText.size(), 633u);
    EXPECT_EQ(kCalendarPresentationText.size(), 653u);
    EXPECT_EQ(kToolAccessText.size(), 461u);
    EXPECT_EQ(kScreenshotAttachedNote.size(), 185u);
    EXPECT_EQ(kNoImageNote.size(), 249u);
}

TEST(SystemText, MatchesTheGoldenTextWithEveryPart)
{
    std::vector<Message> messages{{"system", "A"}, {"user", "hi"}, {"system", "B"}, {"assistant", "yo"},
        {"user", "What is on my screen?"}};
    ToolPackInputs inputs{
        .access = {.screen = true, .gmail = true, .calendar = true},
        .snapshot = {{"calendar", "a@example.com", Capabilities{.calendars = true}},
            {"gmail", "a@example.com", Capabilities{.read = true}}},
        .screen_recording_granted = true,
    };
    // Both system messages fold into entry 0, so five messages give four entries, and entry 3 is
    // the user's screen question.
    json transcript = build_transcript(messages, build_tool_pack(inputs), kNineOClock);
    // The no-image note lands on the system entry, so it is part of the golden text.
    add_no_image_note(transcript);
    ASSERT_EQ(transcript.size(), 4u);
    EXPECT_EQ(transcript[0]["content"], golden("system_text_all_texts.txt"));
    EXPECT_EQ(mirel::toCompactJson(transcript[1]), R"({"content":"hi","role":"user"})");
    EXPECT_EQ(transcript[3]["content"], "What is on my screen?");
}

TEST(SystemText, MatchesTheGoldenTextWithAnImageAndOnlyCalculate)
{
    ToolDefinitions tools{calculate_definition()};
    // The time is 250 milliseconds past the fixed point. The golden file fixes how
    // formatRfc3339Utc writes that instant.
    auto text = system_text({{"user", "hi"}}, tools, kNineOClock + milliseconds(250));
    EXPECT_EQ(text, golden("system_text_with_image.txt"));
}

TEST(SystemText, WithoutToolsHasOnlyTheIdentity)
{
    json transcript = build_transcript({{"user", "hi"}}, {}, kNineOClock);
    add_no_image_note(transcript);
    EXPECT_EQ(transcript[0]["content"], golden("system_text_without_tools.txt"));
}

TEST(SystemText, AddsServiceTextsOnlyForTheirTools)
{
    // True when the system text for a single user message contains the given part.
    auto has = [](const ToolDefinitions& tools, std::string_view part) {
        return system_text({{"user", "x"}}, tools, kNineOClock).find(part) != std::string::npos;
    };
    // One Gmail tool without gmail_read does not bring the workflow text.
    EXPECT_FALSE(has({named("gmail_search"), calculate_definition()}, kGmailWorkflowText));
    EXPECT_TRUE(has({named("gmail_read"), named("gmail_search")}, kGmailWorkflowText));
    EXPECT_TRUE(has({named("calendar_list")}, kCalendarPresentationText));
    // calendar lacks the underscore and fails the prefix test. calendar_ is exactly the nine-byte
    // prefix and passes.
    EXPECT_FALSE(has({named("calendar")}, kCalendarPresentationText));
    EXPECT_TRUE(has({named("calendar_")}, kCalendarPresentationText));
    std::string twoCalendarTools = system_text({{"user", "x"}}, {named("calendar_a"), named("calendar_b")}, kNineOClock);
    // The first and last occurrence coincide, so two calendar tools still add the text once.
    EXPECT_EQ(twoCalendarTools.find(kCalendarPresentationText), twoCalendarTools.rfind(kCalendarPresentationText));
}

TEST(SystemText, JoinsSystemMessagesWithABlankLine)
{
    EXPECT_EQ(system_text({{"system", "A"}, {"system", "B"}, {"user", "x"}}, {}, kNineOClock),
        "A\n\nB" + std::string(kIdentityText));
    // Two empty system contents still get their separator before the identity.
    EXPECT_EQ(system_text({{"system", ""}, {"system", ""}, {"user", "x"}}, {}, kNineOClock),
        "\n\n" + std::string(kIdentityText));
}

TEST(Notes, AppendToTheRightMessage)
{
    std::string note = capture_failed_note(
        "Screen access is disabled or Mirel cannot connect to the X display.");
    // The failure's own full stop and the one the suffix starts with both stay, giving two in a
    // row.
    EXPECT_EQ(note,
        "\nScreen capture failed: Screen access is disabled or Mirel cannot connect to the X display.. "
        "Explain this failure; do not claim you can see the screen.");

    json user{{"role", "user"}, {"content", 5}};
    // A numeric content counts as empty, so the note becomes the whole content.
    append_to_content(user, kScreenshotAttachedNote);
    EXPECT_EQ(user["content"], std::string(kScreenshotAttachedNote));

    // When the first entry is not the system message, the note is not added anywhere.
    json noSystem = json::array({json{{"role", "user"}, {"content", "x"}}});
    add_no_image_note(noSystem);
    EXPECT_EQ(noSystem[0]["content"], "x");
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
