/*
 * Builds a turn's starting state once: the transcript from the messages, the tools and the clock,
 * the images of a running session, and the serialised tool pack. A screen question with no images,
 * where the tool is offered, gets one screenshot attempt up front. A turn left without images gets
 * a no-image note.
 */
#include "src/agent_tools/turn_preparation.h"

#include "common/json/json_lines.h"
#include "src/agent_tools/system_prompt.h"
#include "src/agent_tools/system_prompt_texts.h"

namespace mirel_desktop_lib::agent_tools {

TurnState prepare_turn(const ToolLoopInput& input, const ToolLoopPeers& peers)
{
    TurnState turn;
    turn.transcript = build_transcript(input.messages, input.tools, peers.now());
    if (input.session_key)
        turn.images = peers.session_images(*input.session_key);
    // The user's new message is taken to be the transcript's last entry, and images and notes
    // attach to it.
    turn.media_message_index = turn.transcript.size() - 1;
    turn.tools_json = mirel::toCompactJson(nlohmann::json(input.tools));

    // A screen question gets its screenshot before the model is asked, so
    // the first answer can already look at it.
    if (input.screen_question && turn.images.empty() && offers_tool(input.tools, "capture_screen")) {
        turn.screenshot_requested = true;
        auto& message = turn.transcript[turn.media_message_index];
        auto capture = peers.capture_screen();
        if (capture) {
            turn.images.push_back(std::move(*capture));
            append_to_content(message, kScreenshotAttachedNote);
        } else {
            append_to_content(message, capture_failed_note(capture.error()));
        }
    }
    if (turn.images.empty())
        add_no_image_note(turn.transcript);
    return turn;
}

} // namespace mirel_desktop_lib::agent_tools
