#pragma once
// What is in progress across the notch channel and the page, so that an
// update restart can wait for it: prompts of the widget not yet answered, the
// widget's voice session, and work the page reports as running.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::activity {

class Activity {
public:
    struct Snapshot {
        std::set<std::string> pendingPrompts;
        bool voiceBusy = false;
        bool pageBusy = false;

        bool in_progress() const { return !pendingPrompts.empty() || voiceBusy || pageBusy; }
    };

    // A prompt of the widget not yet answered: its id, and its tab's id as
    // the widget sent it (absent: null), which the reply must name.
    struct PendingPrompt {
        std::string id;
        nlohmann::json tabId;
    };

    // Applies one notch message, in either direction.
    void track(const nlohmann::json& message);
    std::vector<PendingPrompt> pending_prompts() const;
    // Takes the prompts out, to be answered by the caller: each is taken
    // once, so a prompt gets one answer however many paths fail it. Those
    // `spared` tells (by id, under the tracker's lock) stay pending.
    std::vector<PendingPrompt> take_pending_prompts(const std::function<bool(const std::string& id)>& spared = {});
    std::optional<PendingPrompt> take_pending_prompt(const std::string& id);
    void set_page_busy(bool busy);
    Snapshot snapshot() const;
    // Told, under the tracker's lock and so in order, each time prompts
    // start or stop waiting (the first one taken in, the last one answered
    // or taken out): the page that answers them is watched only meanwhile.
    void on_prompts_waiting(std::function<void(bool waiting)> observer);

    // Held by an update install from its gate check to its end, so that no
    // message passes the tracker meanwhile.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
    const Snapshot& locked_state(const std::unique_lock<std::mutex>&) const { return state_; }

private:
    // After a change of the pending prompts, under the lock.
    void tell_waiting();

    mutable std::mutex mutex_;
    Snapshot state_;
    std::map<std::string, nlohmann::json> promptTabs_; // pending prompt id → its tab id
    std::function<void(bool)> waitingObserver_;
    bool toldWaiting_ = false;
};

} // namespace mirel_desktop_lib::activity
