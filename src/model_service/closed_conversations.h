#pragma once
// Ids of closed conversations, oldest first. A model request for a closed
// conversation is refused, so a tab the user closed cannot keep the local
// model busy. Only the newest 256 are kept: the queue must not grow with a
// long session, and a tab id is a fresh UUID, so an old one never returns.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mirel_desktop_lib {

class ClosedConversations {
public:
    static constexpr std::size_t kLimit = 256;
    static constexpr std::size_t kMaxIdBytes = 100;

    // 1 to 100 bytes.
    static bool is_valid_id(std::string_view id) { return !id.empty() && id.size() <= kMaxIdBytes; }

    // Records `id` once, at its first position; drops the oldest beyond the limit.
    void close(std::string_view id);
    bool contains(std::string_view id) const;
    std::vector<std::string> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> ids_;
};

} // namespace mirel_desktop_lib
