#pragma once
// What the widget's own lines tell of the state a widget that ends leaves
// behind, for the next one to come back as it was: whether it was open
// (the user was working in it), and the tabs it closed. A closed tab's
// conversation is over: a reply the page wrote for it as it closed is never
// shown again (last_replies.h).
//
// Kept with the rest of the widgets' memory under one lock (widget_memory.h).

#include <cstddef>
#include <deque>
#include <string>

namespace mirel_desktop_lib::notch {

class WidgetRecord {
public:
    // Tabs are closed one at a time, a few in a session; an id this old
    // has no reply left to keep.
    static constexpr std::size_t kClosedKept = 256;

    void set_open(bool open) { open_ = open; }
    bool open() const { return open_; }

    void tab_closed(std::string tabId)
    {
        closed_.push_back(std::move(tabId));
        if (closed_.size() > kClosedKept)
            closed_.pop_front();
    }
    bool closed(const std::string& tabId) const
    {
        for (const auto& id : closed_) {
            if (id == tabId)
                return true;
        }
        return false;
    }

private:
    bool open_ = false;
    std::deque<std::string> closed_; // oldest first
};

} // namespace mirel_desktop_lib::notch
