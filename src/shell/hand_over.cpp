/*
 * Encodes and decodes the hand-over's request and answer lines. Both readers go through
 * flat_object, which parses each key once with no nesting below the top object and maps refusals
 * to fixed sentences. read_hand_over_request then wraps its own refusals in hand_over_unreadable.
 * The writers build each line with nlohmann::json and emit it compact, without a line end.
 */
#include "src/shell/hand_over.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/json/json_lines.h"
#include "common/json/unique_keys.h"
#include "common/text/utf8.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

namespace {

constexpr std::size_t kStartupIdLimit = 255;
// A request or an answer is one flat object.
constexpr std::size_t kLineDepth = 1;

constexpr std::string_view kOpenChat = "open-chat";
constexpr std::string_view kQuit = "quit";

// A repeated key gets its own sentence; any other failure, including valid JSON that is not an
// object such as an array or a number, gets the not-an-object sentence.
tl::expected<nlohmann::json, std::string> flat_object(std::string_view line)
{
    auto parsed = mirel::parseWithUniqueKeys(line, {}, kLineDepth);
    if (!parsed && parsed.error() == mirel::JsonRefusal::RepeatedKey)
        return tl::make_unexpected(std::string(sentences::kHandOverKeyTwice));
    if (!parsed || !parsed->is_object())
        return tl::make_unexpected(std::string(sentences::kHandOverNotAnObject));
    return std::move(*parsed);
}

} // namespace

bool is_startup_id(std::string_view id)
{
    if (id.empty() || id.size() > kStartupIdLimit || !mirel::isValidUtf8(id))
        return false;
    // Refuses C0 controls and DEL. The c >= 0 test keeps the bytes of multi-byte UTF-8, which are
    // negative where char is signed, from counting as controls.
    return std::ranges::none_of(id, [](char c) { return (c >= 0 && c < ' ') || c == 0x7f; });
}

std::string hand_over_request_line(const HandOverRequest& request)
{
    // A quit request never writes startupId, even when one is set, so the line always reads back
    // under read_hand_over_request's rule.
    nlohmann::json line = {{"request", std::string(request.action == HandOverAction::Quit ? kQuit : kOpenChat)}};
    if (request.action == HandOverAction::OpenChat && request.startupId)
        line["startupId"] = *request.startupId;
    return mirel::toCompactJson(line);
}

tl::expected<HandOverRequest, std::string> read_hand_over_request(std::string_view line)
{
    auto object = flat_object(line);
    if (!object)
        return tl::make_unexpected(sentences::hand_over_unreadable(object.error()));
    HandOverRequest request;
    auto asked = object->find("request");
    const std::string* action = asked != object->end() && asked->is_string() ? &asked->get_ref<const std::string&>()
                                                                              : nullptr;
    // Unknown keys are ignored; a request value that is missing, not a string or not known is
    // refused.
    if (action && *action == kOpenChat)
        request.action = HandOverAction::OpenChat;
    else if (action && *action == kQuit)
        request.action = HandOverAction::Quit;
    else
        return tl::make_unexpected(sentences::hand_over_unreadable(sentences::kHandOverNoRequest));
    auto id = object->find("startupId");
    if (id == object->end())
        return request;
    // startupId is accepted only with open-chat, and only as a string that passes is_startup_id;
    // {"request":"quit","startupId":"x"} is refused with the bad-startup-id sentence, not ignored.
    if (request.action != HandOverAction::OpenChat || !id->is_string()
        || !is_startup_id(id->get_ref<const std::string&>()))
        return tl::make_unexpected(sentences::hand_over_unreadable(sentences::kHandOverBadStartupId));
    request.startupId = id->get<std::string>();
    return request;
}

std::string hand_over_done_line()
{
    return mirel::toCompactJson({{"done", true}});
}

std::string hand_over_error_line(std::string_view sentence)
{
    return mirel::toCompactJson({{"error", std::string(sentence)}});
}

tl::expected<void, std::string> read_hand_over_answer(std::string_view line)
{
    auto object = flat_object(line);
    if (object) {
        // done must be the boolean true; {"done":false} with no error string falls through and is
        // refused as unreadable.
        if (auto done = object->find("done"); done != object->end() && done->is_boolean() && done->get<bool>())
            return {};
        if (auto error = object->find("error"); error != object->end() && error->is_string())
            return tl::make_unexpected(error->get<std::string>());
    }
    return tl::make_unexpected(std::string(sentences::kHandOverAnswerUnreadable));
}

} // namespace mirel_desktop_lib::shell
