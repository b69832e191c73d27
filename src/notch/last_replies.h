#pragma once
// The last reply written to each chat tab, as written (with its prompt when
// the desktop kept it). A widget that ends by itself (a crash, a kill, a
// freeze) takes its tabs with it, and a frozen one leaves replies unread in
// its pipe: the widget started after it gets these again, after its
// configuration, and shows each in its prompt's tab, as the one before did
// (a tab shows only its last exchange). A tab the widget closed takes its
// reply with it; a reply written for it later (the page answered as the
// tab closed) is left out by the caller.
//
// The newest comes first: the first tab a new widget brings back takes its
// place and its selection, and the tab that had the latest reply is the
// one the user was in. A widget has a tab per agent: no more than sixteen
// tabs' replies are kept, the oldest going first.
//
// Kept with the rest of the widgets' memory under one lock (widget_memory.h).

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace mirel_desktop_lib::notch {

class LastReplies {
public:
    static constexpr std::size_t kKept = 16;

    // A reply of a message without a tab reaches none: it is not kept.
    void written(std::string tabId, std::string line)
    {
        if (tabId.empty())
            return;
        forget(tabId);
        replies_.emplace_back(std::move(tabId), std::move(line));
        if (replies_.size() > kKept)
            replies_.pop_front();
    }

    void tab_closed(const std::string& tabId) { forget(tabId); }

    // The lines kept, newest first, but those of tabs `closed` names.
    template <typename Closed>
    std::vector<std::string> kept(const Closed& closed) const
    {
        std::vector<std::string> lines;
        for (auto reply = replies_.rbegin(); reply != replies_.rend(); ++reply) {
            if (!closed(reply->first))
                lines.push_back(reply->second);
        }
        return lines;
    }

private:
    void forget(const std::string& tabId)
    {
        std::erase_if(replies_, [&](const auto& kept) { return kept.first == tabId; });
    }

    std::deque<std::pair<std::string, std::string>> replies_; // tab and line, oldest first
};

} // namespace mirel_desktop_lib::notch
