#pragma once
// The widgets' prompts not yet answered, with what a tab shows of them. A
// widget started after the one that sent a prompt (killed, crashed or
// frozen while the prompt was answered) has never seen it: the reply it
// gets carries the prompt along as "prompt" (its text, attachments and
// agent), so the tab it brings back shows the question above the answer.
// The widget that sent the prompt gets the reply as the page wrote it.
//
// A widget started while a prompt waits for its reply shows the prompt's
// tab waiting (`waiting`), as the one that sent it did.
//
// A prompt is forgotten once its reply has been written; the reply kept
// for a later widget (last_replies.h) holds it from then on, for as long
// as that reply is kept. A prompt of a tab the widget closed is forgotten
// with the tab: the page drops its turn, and the conversation is over. One
// never answered otherwise goes once sixteen newer ones are kept: no more
// than a few ever wait, as a widget sends one prompt at a time.
//
// Kept with the rest of the widgets' memory under one lock (widget_memory.h).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/notch/text_field.h"

namespace mirel_desktop_lib::notch {

class AskedPrompts {
public:
    static constexpr std::size_t kKept = 16;

    // Keeps a "prompt" of the widget started `widget`-th (see
    // `ChannelState::starts`); a message without a text "id" is not kept.
    void asked(std::uint64_t widget, const nlohmann::json& prompt)
    {
        auto id = text_field(prompt, "id");
        if (!id)
            return;
        auto tabId = text_field(prompt, "tabId");
        nlohmann::json shown = nlohmann::json::object();
        for (const char* key : {"agentId", "attachments", "text"}) {
            if (auto field = prompt.find(key); field != prompt.end())
                shown[key] = *field;
        }
        forget(*id);
        prompts_.push_back({std::move(*id), {widget, tabId.value_or(""), std::move(shown)}});
        if (prompts_.size() > kKept)
            prompts_.pop_front();
    }

    struct Answer {
        std::uint64_t askedBy; // the widget that sent the prompt
        nlohmann::json reply; // with the prompt as "prompt"
    };
    // `reply` together with the prompt it answers; none when that prompt
    // is not kept.
    std::optional<Answer> with_prompt(const nlohmann::json& reply) const
    {
        auto id = text_field(reply, "id");
        if (!id)
            return std::nullopt;
        for (const auto& [kept, prompt] : prompts_) {
            if (kept != *id)
                continue;
            Answer answer{prompt.widget, reply};
            answer.reply["prompt"] = prompt.shown;
            return answer;
        }
        return std::nullopt;
    }

    // Forgets the prompt `reply` answers.
    void answered(const nlohmann::json& reply)
    {
        if (auto id = text_field(reply, "id"))
            forget(*id);
    }

    // Forgets the prompts of a tab the widget closed.
    void tab_closed(const std::string& tabId)
    {
        std::erase_if(prompts_, [&](const auto& kept) { return kept.second.tabId == tabId; });
    }

    // The prompts that wait for their replies, oldest first, each as a
    // widget brings its tab back: {"id", "tabId", "prompt"}. Prompts sent
    // without a tab have none to wait in.
    nlohmann::json waiting() const
    {
        nlohmann::json prompts = nlohmann::json::array();
        for (const auto& [id, prompt] : prompts_) {
            if (!prompt.tabId.empty())
                prompts.push_back({{"id", id}, {"prompt", prompt.shown}, {"tabId", prompt.tabId}});
        }
        return prompts;
    }

private:
    struct Prompt {
        std::uint64_t widget;
        std::string tabId;
        nlohmann::json shown;
    };

    void forget(const std::string& id)
    {
        std::erase_if(prompts_, [&](const auto& kept) { return kept.first == id; });
    }

    std::deque<std::pair<std::string, Prompt>> prompts_; // oldest first
};

} // namespace mirel_desktop_lib::notch
