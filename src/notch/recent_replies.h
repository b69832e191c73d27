#pragma once
// The replies written to the widget in the last seconds, as written. A
// widget that ends by itself (a crash, a kill, a freeze) may not have shown
// them: a frozen one leaves them unread in its pipe. The widget started
// after it gets them again, after its configuration, and shows each in its
// prompt's tab; a reply of a tab the user has closed since stays away. Ten seconds cover a freeze found by its silence (eight
// seconds) and the tick before it; a reply older than that was shown.

#include <chrono>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace mirel_desktop_lib::notch {

class RecentReplies {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds kKept{10};

    void written(TimePoint now, std::string tabId, std::string line)
    {
        forgetBefore(now);
        lines_.push_back({now, std::move(tabId), std::move(line)});
    }

    // The lines written within the last ten seconds, oldest first, but
    // those of tabs `closed` names.
    template <typename Closed>
    std::vector<std::string> kept(TimePoint now, const Closed& closed)
    {
        forgetBefore(now);
        std::vector<std::string> lines;
        for (const auto& reply : lines_) {
            if (!closed(reply.tabId))
                lines.push_back(reply.line);
        }
        return lines;
    }

private:
    void forgetBefore(TimePoint now)
    {
        while (!lines_.empty() && now - lines_.front().at > kKept)
            lines_.pop_front();
    }

    struct Reply {
        TimePoint at;
        std::string tabId;
        std::string line;
    };
    std::deque<Reply> lines_;
};

} // namespace mirel_desktop_lib::notch
