#pragma once
// What the desktop remembers of its widgets for the next one: whether the
// widget was open and which tabs it closed (widget_record.h), the prompts
// not yet answered (asked_prompts.h) and the last reply of each tab
// (last_replies.h). One lock for the three, so that a closed tab leaves all
// of them at once and a new widget is handed one consistent picture.
//
// A lock apart from the channel's: a send holds the channel's lock across
// its write, up to the write deadline, and a reader notes what it heard
// without waiting for that write (the widget may be waiting for its own
// lines to be read before it reads again). Held only for the change itself.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/notch/asked_prompts.h"
#include "src/notch/last_replies.h"
#include "src/notch/widget_record.h"

namespace mirel_desktop_lib::notch {

class WidgetMemory {
public:
    // What a newly started widget is handed after its configuration.
    struct Restore {
        bool open = false;
        // The prompts that wait for their replies (see AskedPrompts::waiting).
        nlohmann::json waiting;
        // The last reply of each tab still open, newest first.
        std::vector<std::string> replies;
    };

    // The widget said whether it is open; a widget that keeps ending is
    // brought back hidden.
    void set_open(bool open)
    {
        std::lock_guard lock(mutex_);
        record_.set_open(open);
    }

    // The widget closed a tab: its conversation is over.
    void tab_closed(const std::string& tabId)
    {
        std::lock_guard lock(mutex_);
        record_.tab_closed(tabId);
        asked_.tab_closed(tabId);
        replies_.tab_closed(tabId);
    }

    // A prompt of the widget started `widget`-th.
    void asked(std::uint64_t widget, const nlohmann::json& prompt)
    {
        std::lock_guard lock(mutex_);
        asked_.asked(widget, prompt);
    }

    std::optional<AskedPrompts::Answer> with_prompt(const nlohmann::json& reply) const
    {
        std::lock_guard lock(mutex_);
        return asked_.with_prompt(reply);
    }

    // A reply reached a widget, as `line` (with its prompt when the widget
    // may not have seen it): its prompt is answered, and the line is the
    // tab's last for a later widget.
    void reply_written(const nlohmann::json& reply, std::string tabId, std::string line)
    {
        std::lock_guard lock(mutex_);
        replies_.written(std::move(tabId), std::move(line));
        asked_.answered(reply);
    }

    Restore restore() const
    {
        std::lock_guard lock(mutex_);
        auto closed = [&](const std::string& tabId) { return record_.closed(tabId); };
        return {record_.open(), asked_.waiting(), replies_.kept(closed)};
    }

private:
    mutable std::mutex mutex_;
    WidgetRecord record_;
    AskedPrompts asked_;
    LastReplies replies_;
};

} // namespace mirel_desktop_lib::notch
