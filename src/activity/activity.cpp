/*
 * Tracks, under one mutex, which widget prompts wait for a reply and whether voice or page work is
 * running. track reads notch messages: a prompt adds its id with its tab, a reply removes it, and
 * voice-state sets voiceBusy. The take methods remove prompts for the caller to answer. Each
 * change to the pending prompts goes through tell_waiting, which calls the observer only when the
 * waiting state turns from none to some, or back.
 */
#include "src/activity/activity.h"

namespace mirel_desktop_lib::activity {

namespace {

// Only a boolean true counts: a missing key, the string "true" or the number 1 all read as false.
bool is_true(const nlohmann::json& message, const char* key)
{
    auto it = message.find(key);
    return it != message.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

void Activity::track(const nlohmann::json& message)
{
    std::lock_guard lock(mutex_);
    // Messages that are not objects, or have no string type, are ignored without a trace.
    if (!message.is_object())
        return;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string())
        return;
    const auto& name = type->get_ref<const std::string&>();
    if (name == "prompt" || name == "reply") {
        auto id = message.find("id");
        // Numeric ids are ignored, so a prompt with id 7 and a reply with id 7 neither add nor
        // remove "7".
        if (id == message.end() || !id->is_string())
            return;
        const auto& key = id->get_ref<const std::string&>();
        if (name == "prompt") {
            // A repeated id is held once; its tab is replaced by the later prompt's tabId, or by
            // null when that prompt has none.
            state_.pendingPrompts.insert(key);
            auto tab = message.find("tabId");
            promptTabs_[key] = tab == message.end() ? nlohmann::json() : *tab;
        } else {
            state_.pendingPrompts.erase(key);
            promptTabs_.erase(key);
        }
        tell_waiting();
    } else if (name == "voice-state") {
        // Computed again from each voice-state, so one without either field clears the flag.
        state_.voiceBusy = is_true(message, "active") || is_true(message, "loading");
    }
}

std::vector<Activity::PendingPrompt> Activity::pending_prompts() const
{
    std::lock_guard lock(mutex_);
    std::vector<PendingPrompt> prompts;
    for (const auto& [id, tab] : promptTabs_)
        prompts.push_back({id, tab});
    return prompts;
}

std::vector<Activity::PendingPrompt> Activity::take_pending_prompts(
    const std::function<bool(const std::string& id)>& spared)
{
    std::lock_guard lock(mutex_);
    std::vector<PendingPrompt> prompts;
    for (auto it = promptTabs_.begin(); it != promptTabs_.end();) {
        // spared runs under the lock; calling back into this Activity from it would lock the same
        // non-recursive mutex again.
        if (spared && spared(it->first)) {
            ++it;
            continue;
        }
        prompts.push_back({it->first, std::move(it->second)});
        state_.pendingPrompts.erase(it->first);
        // erase returns the following iterator, which the loop goes on from.
        it = promptTabs_.erase(it);
    }
    // Also called when nothing was taken; the flag check in tell_waiting keeps a second call from
    // reporting twice.
    tell_waiting();
    return prompts;
}

std::optional<Activity::PendingPrompt> Activity::take_pending_prompt(const std::string& id)
{
    std::lock_guard lock(mutex_);
    auto found = promptTabs_.find(id);
    if (found == promptTabs_.end())
        return std::nullopt;
    PendingPrompt prompt{id, std::move(found->second)};
    promptTabs_.erase(found);
    state_.pendingPrompts.erase(id);
    tell_waiting();
    return prompt;
}

void Activity::set_page_busy(bool busy)
{
    std::lock_guard lock(mutex_);
    state_.pageBusy = busy;
}

void Activity::on_prompts_waiting(std::function<void(bool)> observer)
{
    std::lock_guard lock(mutex_);
    waitingObserver_ = std::move(observer);
    // Resetting the flag makes a new observer hear true at once when prompts already wait, and
    // nothing when none wait.
    toldWaiting_ = false;
    tell_waiting();
}

void Activity::tell_waiting()
{
    const bool waiting = !promptTabs_.empty();
    if (waiting == toldWaiting_ || !waitingObserver_)
        return;
    toldWaiting_ = waiting;
    // The observer runs under the lock, so it must not call back into this Activity.
    waitingObserver_(waiting);
}

Activity::Snapshot Activity::snapshot() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace mirel_desktop_lib::activity
