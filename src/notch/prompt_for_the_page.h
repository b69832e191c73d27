#pragma once
// A prompt of the widget that no page heard: the page had ended and was not
// loaded again yet, which takes a moment after its first end and, while it
// keeps ending, up to half a minute. The prompt is kept for the page loaded
// again, which gets it as it starts to listen, as if the widget had sent
// it then; the widget shows its tab waiting meanwhile, as for any prompt.
// One is kept at a time (the widget sends no prompt while one waits for its
// reply), and only for a minute: one that no page has heard by then gets
// the interrupted reply. A prompt of a tab the widget closed meanwhile is
// dropped with the tab.
//
// Its own lock, held only while the prompt is looked at, kept, dropped or
// handed to the page: the channel's reader keeps prompts here without
// waiting for a send, and the page's return hands them over from the event
// loop.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "common/time/clock.h"
#include "common/time/deadline.h"
#include "src/notch/text_field.h"

namespace mirel_desktop_lib::notch {

inline constexpr std::chrono::seconds kPromptWaitsForThePage{60};

class PromptForThePage {
public:
    using TimePoint = mirel::Clock::Steady::time_point;

    // Keeps `prompt` (with a text "id") until `due`; false when it has none
    // or a prompt is kept already.
    bool keep(const nlohmann::json& prompt, TimePoint due)
    {
        auto id = text_field(prompt, "id");
        std::lock_guard lock(mutex_);
        if (!id || kept_)
            return false;
        kept_ = Kept{prompt, *id, text_field(prompt, "tabId").value_or(""), due};
        return true;
    }

    // Hands the kept prompt to `deliver`, which tells whether the page heard
    // it; a prompt heard is no longer kept. Under the lock, so that the page
    // hears a prompt once however many returns of the page race.
    void hand_over(const std::function<bool(const nlohmann::json&)>& deliver)
    {
        std::lock_guard lock(mutex_);
        if (kept_ && deliver(kept_->prompt)) {
            kept_.reset();
            changed_.notify_all();
        }
    }

    // Whether the prompt `id` is the one kept.
    bool holds(const std::string& id) const
    {
        std::lock_guard lock(mutex_);
        return kept_ && kept_->id == id;
    }

    // Drops the kept prompt of the tab the widget closed; its id, if one was.
    std::optional<std::string> tab_closed(const std::string& tabId)
    {
        std::lock_guard lock(mutex_);
        if (!kept_ || kept_->tabId.empty() || kept_->tabId != tabId)
            return std::nullopt;
        std::string id = kept_->id;
        kept_.reset();
        changed_.notify_all();
        return id;
    }

    // Takes the prompt `id` out, when it is the one kept.
    std::optional<nlohmann::json> take(const std::string& id)
    {
        std::lock_guard lock(mutex_);
        if (!kept_ || kept_->id != id)
            return std::nullopt;
        auto prompt = std::move(kept_->prompt);
        kept_.reset();
        changed_.notify_all();
        return prompt;
    }

    // Waits until the prompt `id` is no longer kept (heard or dropped), is
    // due on `clock`, or `stop` is requested; true when it is due and still
    // kept.
    bool wait_until_due(const std::string& id, const mirel::Clock& clock, const std::stop_token& stop)
    {
        std::unique_lock lock(mutex_);
        if (!kept_ || kept_->id != id)
            return false;
        const TimePoint due = kept_->due;
        auto gone = [&] { return !kept_ || kept_->id != id; };
        return !mirel::waitOnClock(changed_, lock, clock, due, stop, gone) && mirel::deadlinePassed(clock, due);
    }

private:
    struct Kept {
        nlohmann::json prompt;
        std::string id;
        std::string tabId; // empty: none
        TimePoint due;
    };

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<Kept> kept_;
};

} // namespace mirel_desktop_lib::notch
