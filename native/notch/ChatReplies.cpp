#include "native/notch/ChatReplies.h"

#include <algorithm>
#include <cstdint>

#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

ChatReplies::ChatReplies(State& state, WidgetWindow window)
    : state_(state)
    , window_(std::move(window))
{
}

void ChatReplies::addRoutes(InboundRoutes& routes)
{
    routes.add("reply", [this](const nlohmann::json& message) { reply(message); });
    routes.add("progress", [this](const nlohmann::json& message) { progress(message); });
    routes.add("media", [this](const nlohmann::json& message) { media(message); });
    routes.add("context-usage", [this](const nlohmann::json& message) { contextUsage(message); });
    routes.add("reset", [this](const nlohmann::json& message) { reset(message); });
    routes.add("restore", [this](const nlohmann::json& message) { restore(message); });
}

void ChatReplies::reset(const nlohmann::json& message)
{
    if (auto agentId = textField(message, "agentId"))
        state_.resetChatHistory(*agentId);
}

void ChatReplies::contextUsage(const nlohmann::json& message)
{
    auto tabId = textField(message, "tabId");
    auto tokens = integerField(message, "tokens");
    if (!tabId || !tokens || !state_.chats().find(*tabId))
        return;
    auto model = textField(message, "model");
    state_.editChats([&](ChatTabs& chats) {
        auto* tab = chats.find(*tabId);
        tab->contextTokens = std::max<std::int64_t>(*tokens, 0);
        tab->contextModel = model;
    });
}

void ChatReplies::media(const nlohmann::json& message)
{
    auto id = textField(message, "id");
    auto tabId = textField(message, "tabId");
    if (!id || !tabId)
        return;
    const ChatTab* tab = state_.chats().find(*tabId);
    if (!tab || tab->request != *id)
        return;
    const auto* value = member(message, "media");
    auto list = decodeMediaList(value ? *value : nlohmann::json::array());
    if (!list)
        return; // a malformed list is ignored as a whole
    state_.editChats([&](ChatTabs& chats) {
        auto& media = chats.find(*tabId)->media;
        media.insert(media.end(), list->begin(), list->end());
    });
}

void ChatReplies::progress(const nlohmann::json& message)
{
    auto id = textField(message, "id");
    auto tabId = textField(message, "tabId");
    if (!id || !tabId)
        return;
    const ChatTab* tab = state_.chats().find(*tabId);
    if (!tab || tab->request != *id || !tab->pending)
        return;
    std::string text = textField(message, "text").value_or(sentences::kGenerating);
    state_.editChats([&](ChatTabs& chats) { chats.find(*tabId)->response = text; });
}

void ChatReplies::reply(const nlohmann::json& message)
{
    auto id = textField(message, "id");
    auto tabId = textField(message, "tabId");
    if (!id || !tabId)
        return;
    auto media = parseReplyMedia(member(message, "media"));
    std::string text = textField(message, "text").value_or("");
    bool failed = boolField(message, "failed").value_or(false);
    // The desktop sends the prompt along to a widget that never saw it (one
    // started after the widget that sent it ended). Such a reply, or one
    // for a tab unknown here that this widget never closed (lost with a
    // widget that ended while the prompt was answered), brings the tab's
    // exchange back rather than vanish.
    auto prompt = knownPrompt(message);
    const ChatTab* tab = state_.chats().find(*tabId);
    bool retold = !state_.closedHere(*tabId) && (!tab || prompt);
    state_.editChats([&](ChatTabs& chats) {
        if (retold)
            chats.adopt(*id, *tabId, std::move(prompt));
        chats.reply(*id, *tabId, text, std::move(media), failed);
    });
    state_.voiceReply(*id, *tabId, text, failed);
}

std::optional<SentPrompt> ChatReplies::knownPrompt(const nlohmann::json& message) const
{
    auto prompt = parseSentPrompt(member(message, "prompt"));
    if (prompt && prompt->agentId && !state_.knowsAgent(*prompt->agentId))
        prompt->agentId.reset();
    return prompt;
}

void ChatReplies::restore(const nlohmann::json& message)
{
    // The prompts the widget before this one sent and that still wait for
    // their replies: their tabs wait again, showing the question, so the
    // reply ends the wait as in a widget that never ended.
    if (const auto* waiting = member(message, "waiting"); waiting && waiting->is_array()) {
        for (const auto& entry : *waiting) {
            auto id = textField(entry, "id");
            auto tabId = textField(entry, "tabId");
            if (!id || !tabId || state_.closedHere(*tabId))
                continue;
            auto prompt = knownPrompt(entry);
            state_.editChats([&](ChatTabs& chats) { chats.adopt(*id, *tabId, std::move(prompt)); });
        }
    }
    // The user was working in it: it opens with the keyboard again.
    if (boolField(message, "open").value_or(false))
        window_.open(true);
}

} // namespace mirel::notch
